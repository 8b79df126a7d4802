#pragma once

#include <windows.h>

#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "MessageBus.h"
#include "MessageBusShim.h"
#include "NamePattern.h"
#include "SubscribedHandler.h"
#include "message/ReplySignal.h"
#include "wrappers/ProcessAPI.h"

namespace Halden {

// The bus client of both deliverables. It adds to a transport what the bus library does not
// do: request identifiers and the table of open requests, replies, subscriptions grouped under
// aliases (owning their handlers), the session filter, and the ordinary copy of a published
// reply.
class MessageBusClient : public MessageBus {
public:
    // Over the bus library found through the framework's folders; throws ModuleException when
    // it cannot be loaded or opened.
    MessageBusClient();
    // The transport must not be null; a null process interface is replaced by the real one.
    MessageBusClient(std::shared_ptr<MessageBusShim> transport, std::shared_ptr<ProcessAPI> process);
    ~MessageBusClient() override;

    MessageBusClient(const MessageBusClient&) = delete;
    MessageBusClient& operator=(const MessageBusClient&) = delete;

    // A client over the bus library, or null (logged) when none can be made.
    static std::unique_ptr<MessageBus> getInstance();

    DWORD publish(const std::shared_ptr<Message>& message) override;
    DWORD publishEx(const std::shared_ptr<Message>& message) override;
    DWORD request(const std::shared_ptr<Message>& message, ReplyHandler callback,
                  const std::chrono::milliseconds& timeout) override;
    DWORD request(const std::shared_ptr<Message>& message, std::shared_ptr<Reply>& reply,
                  const std::chrono::milliseconds& timeout) override;
    DWORD requestEx(const std::shared_ptr<Message>& message, ReplyHandler callback,
                    const std::chrono::milliseconds& timeout) override;
    DWORD requestEx(const std::shared_ptr<Message>& message, std::shared_ptr<Reply>& reply,
                    const std::chrono::milliseconds& timeout) override;
    DWORD subscribe(const std::wstring& name, const std::wstring& alias, MessageHandler handler) override;
    DWORD subscribe(const std::wstring& name, MessageHandler handler) override;
    DWORD subscribeSession(const std::wstring& name, const std::wstring& alias, MessageHandler handler) override;
    DWORD subscribeSession(const std::wstring& name, MessageHandler handler) override;
    DWORD subscribeFilter(const std::wstring& nameRegex, const std::wstring& alias, MessageHandler handler) override;
    DWORD subscribeFilter(const std::wstring& nameRegex, MessageHandler handler) override;
    DWORD subscribeFilterSession(const std::wstring& nameRegex, const std::wstring& alias,
                                 MessageHandler handler) override;
    DWORD subscribeFilterSession(const std::wstring& nameRegex, MessageHandler handler) override;
    DWORD unsubscribe(const std::wstring& alias) override;

    // Hands a message that the host passed straight to the module to every matching
    // subscription of this client, without the bus. Handler results are ignored. Handlers run
    // without the subscription lock, so they may subscribe and unsubscribe; as on the bus, a
    // handler runs no more once its unsubscribe has returned.
    DWORD dispatchMessage(std::shared_ptr<Message> message);

private:
    struct Subscription {
        DWORD id = 0;  // 0 while the transport is still being asked
        std::wstring name;
        std::shared_ptr<SubscribedHandler> handler;
    };
    struct FilterSubscription {
        DWORD id = 0;
        std::wstring nameRegex;
        NamePattern pattern;
        std::shared_ptr<SubscribedHandler> handler;
    };
    struct SubscriptionList {
        std::vector<Subscription> names;
        std::vector<FilterSubscription> filters;
    };
    struct PendingReply {
        ReplySignal::Raiser arrival;  // first, so that it goes last: after the promise is settled
        std::promise<std::shared_ptr<Message>> promise;
        std::function<void()> completion;  // empty for the reply form
    };

    DWORD internalPublish(const std::shared_ptr<Message>& message, bool ex);
    DWORD internalRequest(const std::shared_ptr<Message>& message, std::shared_ptr<Reply>& reply,
                          const std::chrono::milliseconds& timeout, bool ex);
    DWORD internalRequest(const std::shared_ptr<Message>& message, ReplyHandler callback,
                          const std::chrono::milliseconds& timeout, bool ex);
    // Takes the next identifier, registers its pending entry (with the completion or the
    // arrival signal, if any) and sends the request; the entry's future is handed out before
    // the send.
    DWORD sendRequest(const std::shared_ptr<Message>& message, const std::chrono::milliseconds& timeout, bool ex,
                      std::function<void()> completion, std::shared_ptr<ReplySignal> arrival,
                      std::future<std::shared_ptr<Message>>& future);
    DWORD replyCallback(uint64_t requestId, const std::shared_ptr<Message>& message, DWORD status);
    MessageHandler sessionFiltered(MessageHandler handler) const;
    // Records the transport's answer for a subscription made under `alias`: stores the id, or
    // removes the record when refused. True when the record was still there; false when an
    // unsubscribe of the alias (or teardown) took it out meanwhile.
    template <typename Record>
    bool settle(std::vector<Record> SubscriptionList::*list, const std::wstring& alias,
                const std::shared_ptr<SubscribedHandler>& handler, DWORD id);
    // After the transport accepted a subscription whose record is gone: ends it again.
    void endOrphan(DWORD id, const std::shared_ptr<SubscribedHandler>& handler);
    // Ends the subscriptions taken out of the table, outside the subscription lock: the
    // transport waits there for deliveries that may themselves call into this client.
    void unsubscribeAll(const SubscriptionList& list);

    std::shared_ptr<MessageBusShim> m_transport;
    std::shared_ptr<ProcessAPI> m_process;
    std::mutex m_subscriptionLock;  // never held while the transport or a handler runs
    std::unordered_map<std::wstring, SubscriptionList> m_subscriptions;
    uint64_t m_nextRequestId = 0;
    ReplyCallbackBinding m_replyBinding;
    std::mutex m_pendingLock;
    std::unordered_map<uint64_t, PendingReply> m_pending;
    DWORD m_sessionId = 0;
};

}  // namespace Halden
