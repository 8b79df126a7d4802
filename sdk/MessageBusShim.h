#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "message/Message.h"

namespace Halden {

// The transport under a bus client. Contexts are what the client hands over: for requests
// the address of its ReplyCallbackBinding, for subscriptions the address of the subscription's
// SubscribedHandler, which a delivery calls through SubscribedHandler::call. A transport calls
// a handler until that subscription's unsubscribe has returned (waiting for a call in flight,
// unless the unsubscribe comes from inside it), and the binding until cancelRequests has
// returned, never afterwards.
class MessageBusShim {
public:
    virtual ~MessageBusShim() = default;

    virtual DWORD publish(const std::shared_ptr<Message>& message, bool ex) = 0;
    // Sends the request; once the outcome is known, calls the binding at replyContext once
    // with (requestId, answer or null, status).
    virtual DWORD request(const std::shared_ptr<Message>& message, uint64_t requestId, void* replyContext,
                          uint64_t timeoutMs, bool ex) = 0;
    virtual DWORD cancelRequests() = 0;
    // The subscription's identifier, 0 when refused.
    virtual DWORD subscribe(const std::wstring& name, void* context) = 0;
    virtual DWORD subscribeFilter(const std::wstring& nameRegex, void* context) = 0;
    virtual DWORD unsubscribe(DWORD id) = 0;
};

}  // namespace Halden
