#pragma once

#include <windows.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "MessageBus.h"

namespace Halden {

// One subscription's handler, owned by shared pointer. Its address is the context that a
// transport gets for the subscription; each call into it holds a reference of its own, so a
// handler may end its own subscription, or drop its client, from inside a call and still run
// to its end with its captures intact.
class SubscribedHandler : public std::enable_shared_from_this<SubscribedHandler> {
public:
    explicit SubscribedHandler(MessageHandler handler) : m_handler(std::move(handler)) {}

    SubscribedHandler(const SubscribedHandler&) = delete;
    SubscribedHandler& operator=(const SubscribedHandler&) = delete;

    // A transport's delivery to the handler at `context` (a SubscribedHandler the client
    // handed over); returns the handler's result.
    static DWORD call(void* context, std::shared_ptr<Message> message);

    // The client's direct dispatch: runs the handler unless it has been retired. An exception
    // from the handler passes through.
    void dispatch(const std::shared_ptr<Message>& message);

    // Ends direct dispatches: none starts afterwards, and this waits for those running on
    // other threads (not for one on the calling thread, which is inside the handler).
    void retire();

private:
    void leave();

    const MessageHandler m_handler;
    std::mutex m_lock;
    std::condition_variable m_left;
    std::vector<std::thread::id> m_callers;  // threads inside a direct dispatch
    bool m_retired = false;
};

}  // namespace Halden
