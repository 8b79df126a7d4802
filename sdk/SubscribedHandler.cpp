/*
 * Runs a subscription's handler in two ways. call pins the object through shared_from_this for
 * transport deliveries. dispatch records the calling thread in m_callers so that retire, after
 * stopping new dispatches, can wait for the other threads to leave.
 */
#include "SubscribedHandler.h"

#include <algorithm>

namespace Halden {

DWORD SubscribedHandler::call(void* context, std::shared_ptr<Message> message)
{
    const std::shared_ptr<SubscribedHandler> pinned = static_cast<SubscribedHandler*>(context)->shared_from_this();
    return pinned->m_handler(std::move(message));
}

void SubscribedHandler::dispatch(const std::shared_ptr<Message>& message)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_retired)
            return;
        m_callers.push_back(std::this_thread::get_id());
    }
    // Removes this thread's entry whether the handler returns or throws, so retire is always
    // woken.
    struct Leave {
        SubscribedHandler& handler;
        ~Leave() { handler.leave(); }
    } leave{*this};
    m_handler(message);
}

void SubscribedHandler::leave()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_callers.erase(std::find(m_callers.begin(), m_callers.end(), std::this_thread::get_id()));
    }
    m_left.notify_all();
}

void SubscribedHandler::retire()
{
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(m_lock);
    m_retired = true;
    m_left.wait(lock, [&] {
        return std::all_of(m_callers.begin(), m_callers.end(), [&](std::thread::id caller) { return caller == self; });
    });
}

}  // namespace Halden
