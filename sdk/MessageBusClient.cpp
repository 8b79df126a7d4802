/*
 * Implements the message bus over a transport shim: publishing, requests whose replies are matched
 * by request id, subscriptions grouped by alias, and local delivery to subscribed handlers.
 * Requests and subscriptions have separate tables (m_pending under m_pendingLock, m_subscriptions
 * under m_subscriptionLock). sendRequest files a promise under a fresh id before the transport is
 * called, and the transport reports back through m_replyBinding into replyCallback, which fulfils
 * the promise and runs any completion. Subscribing lists a record with id 0 before asking the
 * transport, then settle stores the id. dispatchMessage collects matching handlers under the lock
 * and calls them after releasing it.
 */
#include "MessageBusClient.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <utility>

#include "Logging.h"
#include "message/ModuleStatus.h"

namespace Halden {
namespace {

// Log file name given to every VLOG in this file.
constexpr wchar_t kLogFile[] = L"MessageBusClient";

// Builds the exception that replyCallback stores in a failed reply's promise, so reading that
// future throws a std::system_error carrying this code.
std::exception_ptr FutureFailure(std::errc code)
{
    return std::make_exception_ptr(std::system_error(std::make_error_code(code)));
}

}  // namespace

// A null process API is replaced by a default ProcessAPI; the transport is stored as given.
MessageBusClient::MessageBusClient(std::shared_ptr<MessageBusShim> transport, std::shared_ptr<ProcessAPI> process)
    : m_transport(std::move(transport)), m_process(process ? std::move(process) : std::make_shared<ProcessAPI>())
{
    // The transport gets this binding's address with every request, so its reply reports land in
    // replyCallback on this object.
    m_replyBinding = [this](uint64_t requestId, const std::shared_ptr<Message>& message, DWORD status) {
        return replyCallback(requestId, message, status);
    };
    const DWORD processId = m_process->getCurrentProcessId();
    DWORD session = 0;
    // On failure the session id stays 0, which sessionFiltered takes to mean no session filtering.
    if (m_process->processIdToSessionId(processId, &session)) {
        m_sessionId = session;
        VLOG(1, kLogFile, L"MessageBusClient::MessageBusClient", L"Found session id %ld for process %ld", session,
             processId);
    } else {
        m_sessionId = 0;
        VLOG(4, kLogFile, L"MessageBusClient::MessageBusClient",
             L"Failed to get the session id for process %ld - defaulting to %ld", processId, 0L);
    }
}

MessageBusClient::~MessageBusClient()
{
    try {
        // Handlers still running may subscribe again before their unsubscribe returns: repeat
        // until nothing is left.
        for (;;) {
            // The table is swapped out under the lock, and the transport and retire calls then run
            // without it, so a handler that subscribes again can still take the lock.
            std::unordered_map<std::wstring, SubscriptionList> taken;
            {
                std::lock_guard<std::mutex> lock(m_subscriptionLock);
                taken.swap(m_subscriptions);
            }
            if (taken.empty())
                break;
            for (const auto& entry : taken)
                unsubscribeAll(entry.second);
        }
        // Pending requests are cancelled only after every subscription has been ended.
        m_transport->cancelRequests();
    } catch (...) {
        // Teardown lets nothing escape; the members go below all the same.
    }
}

DWORD MessageBusClient::publish(const std::shared_ptr<Message>& message)
{
    return internalPublish(message, false);
}

DWORD MessageBusClient::publishEx(const std::shared_ptr<Message>& message)
{
    return internalPublish(message, true);
}

DWORD MessageBusClient::internalPublish(const std::shared_ptr<Message>& message, bool ex)
{
    // A null message is refused before its header is touched.
    if (!message)
        return MODULE_STATUS_INVALID_PARAMETER;
    MessageHeader* header = message->getHeader();
    // A published reply also goes out once as an ordinary message, unless the sender asked
    // for the reply alone or the copy was already made.
    bool copyDue = false;
    // Example: a header with REPLY set and neither NO_COPY nor COPY_MADE gets COPY_MADE now, goes
    // out as a reply, then loses REPLY and its reply id and goes out a second time. Publishing the
    // same message again sends it once, because COPY_MADE is already set.
    if (header->testFlag(MESSAGE_FLAG_REPLY) && !header->testFlag(MESSAGE_FLAG_NO_COPY) &&
        !header->testFlag(MESSAGE_FLAG_COPY_MADE)) {
        header->setFlag(MESSAGE_FLAG_COPY_MADE);
        copyDue = true;
    }
    const DWORD status = m_transport->publish(message, ex);
    if (status != MODULE_STATUS_SUCCESS) {
        VLOG(4, kLogFile, L"MessageBusClient::internalPublish", L"Failed to publish message. Error code %lu.", status);
        return status;
    }
    if (copyDue) {
        header->clearFlag(MESSAGE_FLAG_REPLY);
        header->clearReplyId();
        // A failed copy is only logged; the call still succeeds because the reply itself went out.
        const DWORD copyStatus = m_transport->publish(message, ex);
        if (copyStatus != MODULE_STATUS_SUCCESS)
            VLOG(2, kLogFile, L"MessageBusClient::internalPublish",
                 L"Failed to publish non-reply copy of the message. Error code %lu.", copyStatus);
    }
    return MODULE_STATUS_SUCCESS;
}

DWORD MessageBusClient::request(const std::shared_ptr<Message>& message, ReplyHandler callback,
                                const std::chrono::milliseconds& timeout)
{
    return internalRequest(message, std::move(callback), timeout, false);
}

DWORD MessageBusClient::request(const std::shared_ptr<Message>& message, std::shared_ptr<Reply>& reply,
                                const std::chrono::milliseconds& timeout)
{
    return internalRequest(message, reply, timeout, false);
}

DWORD MessageBusClient::requestEx(const std::shared_ptr<Message>& message, ReplyHandler callback,
                                  const std::chrono::milliseconds& timeout)
{
    return internalRequest(message, std::move(callback), timeout, true);
}

DWORD MessageBusClient::requestEx(const std::shared_ptr<Message>& message, std::shared_ptr<Reply>& reply,
                                  const std::chrono::milliseconds& timeout)
{
    return internalRequest(message, reply, timeout, true);
}

DWORD MessageBusClient::internalRequest(const std::shared_ptr<Message>& message, std::shared_ptr<Reply>& reply,
                                        const std::chrono::milliseconds& timeout, bool ex)
{
    // The blocking form passes a signal and no completion; the caller later waits on the Reply
    // built from the future.
    std::future<std::shared_ptr<Message>> future;
    auto arrival = std::make_shared<ReplySignal>();
    const DWORD status = sendRequest(message, timeout, ex, nullptr, arrival, future);
    if (status != MODULE_STATUS_SUCCESS)
        return status;
    // The deadline counts from after the send.
    reply = makeReply(std::move(future), timeout, std::move(arrival));
    return MODULE_STATUS_SUCCESS;
}

DWORD MessageBusClient::internalRequest(const std::shared_ptr<Message>& message, ReplyHandler callback,
                                        const std::chrono::milliseconds& timeout, bool ex)
{
    // The future sits in a shared pointer because sendRequest fills it in while the completion
    // lambda, stored in the pending table, reads it later.
    auto future = std::make_shared<std::future<std::shared_ptr<Message>>>();
    auto completion = [future, callback = std::move(callback)]() {
        // A zero timeout is enough because replyCallback completes the promise before it runs this
        // completion.
        std::shared_ptr<Reply> reply = makeReply(std::move(*future), std::chrono::milliseconds(0));
        reply->wait();  // returns at once: the promise is complete
        callback(reply);
    };
    return sendRequest(message, timeout, ex, std::move(completion), nullptr, *future);
}

DWORD MessageBusClient::sendRequest(const std::shared_ptr<Message>& message, const std::chrono::milliseconds& timeout,
                                    bool ex, std::function<void()> completion,
                                    std::shared_ptr<ReplySignal> arrival,
                                    std::future<std::shared_ptr<Message>>& future)
{
    uint64_t requestId = 0;
    {
        std::lock_guard<std::mutex> lock(m_pendingLock);
        // The counter advances on every attempt, including ones that fail below.
        requestId = m_nextRequestId++;  // every attempt uses up an identifier
        // Insertion fails only when an entry with this id is already pending.
        const auto inserted = m_pending.try_emplace(requestId);
        if (!inserted.second) {
            VLOG(4, kLogFile, L"MessageBusClient::internalRequest", L"Unable to create reply promise. Returning.");
            return MODULE_STATUS_UNSUCCESSFUL;
        }
        inserted.first->second.completion = std::move(completion);
        inserted.first->second.arrival = ReplySignal::Raiser(std::move(arrival));
        future = inserted.first->second.promise.get_future();
    }
    // The timeout goes to the transport as a plain count of milliseconds.
    const DWORD status = m_transport->request(message, requestId, &m_replyBinding,
                                              static_cast<uint64_t>(timeout.count()), ex);
    // On failure the pending entry is removed so no later reply can match the id; both callers
    // return this status without reading the future.
    if (status != MODULE_STATUS_SUCCESS) {
        std::lock_guard<std::mutex> lock(m_pendingLock);
        m_pending.erase(requestId);
        VLOG(4, kLogFile, L"MessageBusClient::internalRequest", L"Failed to make request. Error code %lu.", status);
        return status;
    }
    return MODULE_STATUS_SUCCESS;
}

DWORD MessageBusClient::replyCallback(uint64_t requestId, const std::shared_ptr<Message>& message, DWORD status)
{
    // The entry is moved out and erased under the lock, so each request id is answered once; a
    // second report for the same id finds nothing and gets NOT_FOUND.
    PendingReply entry;
    {
        std::lock_guard<std::mutex> lock(m_pendingLock);
        const auto found = m_pending.find(requestId);
        if (found == m_pending.end()) {
            VLOG(2, kLogFile, L"MessageBusClient::replyCallback", L"Reply index not found. Returning");
            return MODULE_STATUS_NOT_FOUND;
        }
        entry = std::move(found->second);
        m_pending.erase(found);
    }
    // SUCCESS delivers the message; TIMEOUT fails the future with operation_canceled; every other
    // status fails it with no_message_available.
    if (status == MODULE_STATUS_SUCCESS)
        entry.promise.set_value(message);
    else if (status == MODULE_STATUS_TIMEOUT)
        entry.promise.set_exception(FutureFailure(std::errc::operation_canceled));
    else
        entry.promise.set_exception(FutureFailure(std::errc::no_message_available));
    // The completion runs outside the lock and after the promise is set.
    if (entry.completion) {
        try {
            entry.completion();
        } catch (...) {
            // The requester's callback may not disturb the bus thread that answered.
        }
    }
    return MODULE_STATUS_SUCCESS;
}

DWORD MessageBusClient::subscribe(const std::wstring& name, const std::wstring& alias, MessageHandler handler)
{
    // The handler is shared between the list record and this call, so it stays alive for endOrphan
    // even if an unsubscribe removes the record meanwhile.
    auto subscribed = std::make_shared<SubscribedHandler>(std::move(handler));
    {
        std::lock_guard<std::mutex> lock(m_subscriptionLock);
        // Listing the record before the transport call, with id 0, lets a concurrent unsubscribe
        // of the alias take it.
        m_subscriptions[alias].names.push_back(Subscription{0, name, subscribed});
    }
    // The bus gets the handler object's address, which stays put when the list grows.
    const DWORD id = m_transport->subscribe(name, subscribed.get());
    // With id 0, settle erases the record; otherwise it stores the id. False means the record was
    // already taken away.
    const bool listed = settle(&SubscriptionList::names, alias, subscribed, id);
    if (id == 0) {
        VLOG(4, kLogFile, L"MessageBusClient::subscribe", L"Failed to subscribe. Alias: %ls Message name: %ls",
             alias.c_str(), name.c_str());
        return MODULE_STATUS_UNSUCCESSFUL;
    }
    // The alias was unsubscribed while the transport call ran, so the subscription just made is
    // ended here.
    if (!listed)
        endOrphan(id, subscribed);
    return MODULE_STATUS_SUCCESS;
}

// Finds the record by handler pointer identity within the alias's list chosen by the member
// pointer; false when the alias or the record is gone.
template <typename Record>
bool MessageBusClient::settle(std::vector<Record> SubscriptionList::*list, const std::wstring& alias,
                              const std::shared_ptr<SubscribedHandler>& handler, DWORD id)
{
    std::lock_guard<std::mutex> lock(m_subscriptionLock);
    const auto entry = m_subscriptions.find(alias);
    if (entry == m_subscriptions.end())
        return false;
    std::vector<Record>& records = entry->second.*list;
    const auto record = std::find_if(records.begin(), records.end(),
                                     [&](const Record& r) { return r.handler == handler; });
    if (record == records.end())
        return false;
    if (id == 0)
        records.erase(record);  // the alias's list stays, possibly empty
    else
        record->id = id;
    return true;
}

// Ends a subscription that no record holds any more: the transport drops the id first, then the
// handler is retired.
void MessageBusClient::endOrphan(DWORD id, const std::shared_ptr<SubscribedHandler>& handler)
{
    m_transport->unsubscribe(id);
    handler->retire();
}

// Without an alias, the name itself groups the subscription.
DWORD MessageBusClient::subscribe(const std::wstring& name, MessageHandler handler)
{
    return subscribe(name, name, std::move(handler));
}

DWORD MessageBusClient::subscribeSession(const std::wstring& name, const std::wstring& alias, MessageHandler handler)
{
    return subscribe(name, alias, sessionFiltered(std::move(handler)));
}

DWORD MessageBusClient::subscribeSession(const std::wstring& name, MessageHandler handler)
{
    return subscribeSession(name, name, std::move(handler));
}

DWORD MessageBusClient::subscribeFilter(const std::wstring& nameRegex, const std::wstring& alias,
                                        MessageHandler handler)
{
    // The pattern is built inside the try, so a bad expression returns INVALID_PARAMETER before
    // anything is listed or sent to the transport.
    std::optional<NamePattern> pattern;
    try {
        pattern.emplace(nameRegex);
    } catch (const NamePattern::Error& error) {
        VLOG(4, kLogFile, L"MessageBusClient::subscribeFilter",
             L"subscribeFilter failed. Regex error with regex \"%ls\" [caught: %hs]", nameRegex.c_str(),
             error.what());
        return MODULE_STATUS_INVALID_PARAMETER;
    }
    auto subscribed = std::make_shared<SubscribedHandler>(std::move(handler));
    {
        std::lock_guard<std::mutex> lock(m_subscriptionLock);
        // The compiled pattern is kept for dispatchMessage's local matching, and the text goes to
        // the transport.
        m_subscriptions[alias].filters.push_back(
            FilterSubscription{0, nameRegex, std::move(*pattern), subscribed});
    }
    // The bus matches its traffic against the pattern's text itself.
    const DWORD id = m_transport->subscribeFilter(nameRegex, subscribed.get());
    const bool listed = settle(&SubscriptionList::filters, alias, subscribed, id);
    if (id == 0) {
        VLOG(4, kLogFile, L"MessageBusClient::subscribeFilter",
             L"Failed to subscribeFilter. Alias: %ls Message nameRegex: %ls", alias.c_str(), nameRegex.c_str());
        return MODULE_STATUS_UNSUCCESSFUL;
    }
    if (!listed)
        endOrphan(id, subscribed);
    return MODULE_STATUS_SUCCESS;
}

DWORD MessageBusClient::subscribeFilter(const std::wstring& nameRegex, MessageHandler handler)
{
    return subscribeFilter(nameRegex, nameRegex, std::move(handler));
}

DWORD MessageBusClient::subscribeFilterSession(const std::wstring& nameRegex, const std::wstring& alias,
                                               MessageHandler handler)
{
    return subscribeFilter(nameRegex, alias, sessionFiltered(std::move(handler)));
}

DWORD MessageBusClient::subscribeFilterSession(const std::wstring& nameRegex, MessageHandler handler)
{
    return subscribeFilterSession(nameRegex, nameRegex, std::move(handler));
}

MessageHandler MessageBusClient::sessionFiltered(MessageHandler handler) const
{
    // Session 0, including when the lookup failed, leaves the handler unwrapped.
    if (m_sessionId == 0)
        return handler;
    return [session = m_sessionId, handler = std::move(handler)](std::shared_ptr<Message> message) -> DWORD {
        // A header without the session extension (version 1) carries no session: let it in.
        const MessageHeaderExtension* extension = message->getHeader()->getExtension(2);
        // Example: for client session 3, a message from session 5 is dropped with SUCCESS;
        // messages from session 0 or 3 reach the handler.
        if (extension != nullptr && extension->sessionId != 0 && extension->sessionId != session)
            return MODULE_STATUS_SUCCESS;
        return handler(std::move(message));
    };
}

// Unsubscribing an unknown alias is only logged and still reports success.
DWORD MessageBusClient::unsubscribe(const std::wstring& alias)
{
    SubscriptionList taken;
    {
        std::lock_guard<std::mutex> lock(m_subscriptionLock);
        const auto found = m_subscriptions.find(alias);
        if (found == m_subscriptions.end()) {
            VLOG(2, kLogFile, L"MessageBusClient::unsubscribe", L"Subscription not found. Alias: %ls.",
                 alias.c_str());
            return MODULE_STATUS_SUCCESS;
        }
        // The alias's lists are moved out and erased under the lock; unsubscribeAll then runs
        // without the lock.
        taken = std::move(found->second);
        m_subscriptions.erase(found);
    }
    unsubscribeAll(taken);
    return MODULE_STATUS_SUCCESS;
}

void MessageBusClient::unsubscribeAll(const SubscriptionList& list)
{
    // A record without an id is still being made; its subscribe ends it when it finds it gone.
    for (const Subscription& subscription : list.names)
        if (subscription.id != 0)
            m_transport->unsubscribe(subscription.id);
    for (const FilterSubscription& filter : list.filters)
        if (filter.id != 0)
            m_transport->unsubscribe(filter.id);
    // Handlers are retired only after all of the list's transport subscriptions have been dropped.
    for (const Subscription& subscription : list.names)
        subscription.handler->retire();
    for (const FilterSubscription& filter : list.filters)
        filter.handler->retire();
}

// Hands a message to every handler, across all aliases, whose exact name matches or whose pattern
// matches the message name.
DWORD MessageBusClient::dispatchMessage(std::shared_ptr<Message> message)
{
    if (!message)
        return MODULE_STATUS_INVALID_PARAMETER;
    // Shared pointers keep each collected handler alive through its dispatch, even if an
    // unsubscribe runs meanwhile. A handler listed under two matching records is called twice.
    std::vector<std::shared_ptr<SubscribedHandler>> matching;
    {
        std::lock_guard<std::mutex> lock(m_subscriptionLock);
        for (const auto& entry : m_subscriptions) {
            for (const Subscription& subscription : entry.second.names)
                if (message->getName() == subscription.name)
                    matching.push_back(subscription.handler);
            for (const FilterSubscription& filter : entry.second.filters)
                if (filter.pattern.matches(message->getName()))
                    matching.push_back(filter.handler);
        }
    }
    // Only the handlers are touched from here on: one of them may destroy this client.
    for (const auto& handler : matching)
        handler->dispatch(message);
    // Success is reported whether or not any handler matched.
    return MODULE_STATUS_SUCCESS;
}

}  // namespace Halden
