/*
 * Implements a fake transport for the bus client. Each override appends a text event to a log that
 * may be shared, records its arguments in a public vector and returns the next queued result.
 * Answer and Deliver let a test act as the bus: they call back into the client through the context
 * pointers the client handed over, much as a bus thread would.
 */
#include "FakeTransport.h"

#include "SubscribedHandler.h"

namespace SdkTest {

namespace {

// Truncates each wchar_t to char. This is enough for the ASCII names used in event strings.
std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

}  // namespace

// Without a log the fake makes its own. A shared log lets a test read the "destroyed" event after
// the transport is gone.
FakeTransport::FakeTransport(std::shared_ptr<std::vector<std::string>> log)
    : events(log ? std::move(log) : std::make_shared<std::vector<std::string>>())
{
}

// Logged last, so teardown tests can see it come after the client's unsubscribe and cancel calls.
FakeTransport::~FakeTransport()
{
    events->push_back("destroyed");
}

// Pops from the front. For example, with {0, X} the first call returns 0, the second returns X,
// and later calls return fallback.
DWORD FakeTransport::Next(std::vector<DWORD>& results, DWORD fallback)
{
    if (results.empty())
        return fallback;
    const DWORD result = results.front();
    results.erase(results.begin());
    return result;
}

// Flags and reply id are copied at the call, because the client may change the same header after
// this call returns.
DWORD FakeTransport::publish(const std::shared_ptr<Halden::Message>& message, bool ex)
{
    events->push_back("publish");
    SentMessage sent{message, 0, 0, ex};
    if (message) {
        sent.flags = message->getHeader()->getFlags();
        sent.replyId = message->getHeader()->getReplyId();
    }
    published.push_back(sent);
    return Next(publishResults, 0);
}

DWORD FakeTransport::request(const std::shared_ptr<Halden::Message>& message, uint64_t requestId, void* replyContext,
                             uint64_t timeoutMs, bool ex)
{
    events->push_back("request:" + std::to_string(requestId));
    requests.push_back({message, requestId, replyContext, timeoutMs, ex});
    return Next(requestResults, 0);
}

DWORD FakeTransport::cancelRequests()
{
    events->push_back("cancel");
    ++cancelCalls;
    return 0;
}

// The argument m_nextId++ is evaluated even when a queued result is used. With subscribeResults =
// {0}, the call returns 0 and the next generated id is still 101.
DWORD FakeTransport::subscribe(const std::wstring& name, void* context)
{
    events->push_back("subscribe:" + Narrow(name));
    subscriptions.emplace_back(name, context);
    return Next(subscribeResults, m_nextId++);
}

DWORD FakeTransport::subscribeFilter(const std::wstring& nameRegex, void* context)
{
    events->push_back("subscribeFilter:" + Narrow(nameRegex));
    subscriptions.emplace_back(nameRegex, context);
    return Next(subscribeResults, m_nextId++);
}

DWORD FakeTransport::unsubscribe(DWORD id)
{
    events->push_back("unsubscribe:" + std::to_string(id));
    unsubscribed.push_back(id);
    return 0;
}

// The context must be the one the client passed to request. It is cast back to the client's reply
// binding.
DWORD FakeTransport::Answer(const SentRequest& request, const std::shared_ptr<Halden::Message>& message, DWORD status)
{
    return (*static_cast<Halden::ReplyCallbackBinding*>(request.context))(request.id, message, status);
}

// Passes the message through the same handler entry the bus uses, and returns the handler's
// status.
DWORD FakeTransport::Deliver(void* context, const std::shared_ptr<Halden::Message>& message)
{
    return Halden::SubscribedHandler::call(context, message);
}

}  // namespace SdkTest
