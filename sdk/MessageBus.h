#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "message/Message.h"
#include "message/Reply.h"

namespace Halden {

// A subscription's handler: gets each delivered message; its result goes back to the bus.
using MessageHandler = std::function<DWORD(std::shared_ptr<Message>)>;
// The callback of a request: gets the reply, on which wait() has already returned.
using ReplyHandler = std::function<void(std::shared_ptr<Reply>)>;
// Where a transport reports the outcome of a request: (request id, answer or null, status).
using ReplyCallbackBinding = std::function<DWORD(uint64_t, const std::shared_ptr<Message>&, DWORD)>;

// The framework's message bus as its users see it. Every operation returns a module status.
class MessageBus {
public:
    virtual ~MessageBus() = default;

    virtual DWORD publish(const std::shared_ptr<Message>& message) = 0;
    // As publish, over the bus library's extended entry.
    virtual DWORD publishEx(const std::shared_ptr<Message>& message) = 0;
    virtual DWORD request(const std::shared_ptr<Message>& message, ReplyHandler callback,
                          const std::chrono::milliseconds& timeout) = 0;
    virtual DWORD request(const std::shared_ptr<Message>& message, std::shared_ptr<Reply>& reply,
                          const std::chrono::milliseconds& timeout) = 0;
    virtual DWORD requestEx(const std::shared_ptr<Message>& message, ReplyHandler callback,
                            const std::chrono::milliseconds& timeout) = 0;
    virtual DWORD requestEx(const std::shared_ptr<Message>& message, std::shared_ptr<Reply>& reply,
                            const std::chrono::milliseconds& timeout) = 0;
    // Subscriptions by exact name or by name pattern, grouped under an alias (the name or the
    // pattern itself when none is given); the session forms skip messages of other sessions.
    virtual DWORD subscribe(const std::wstring& name, const std::wstring& alias, MessageHandler handler) = 0;
    virtual DWORD subscribe(const std::wstring& name, MessageHandler handler) = 0;
    virtual DWORD subscribeSession(const std::wstring& name, const std::wstring& alias, MessageHandler handler) = 0;
    virtual DWORD subscribeSession(const std::wstring& name, MessageHandler handler) = 0;
    virtual DWORD subscribeFilter(const std::wstring& nameRegex, const std::wstring& alias,
                                  MessageHandler handler) = 0;
    virtual DWORD subscribeFilter(const std::wstring& nameRegex, MessageHandler handler) = 0;
    virtual DWORD subscribeFilterSession(const std::wstring& nameRegex, const std::wstring& alias,
                                         MessageHandler handler) = 0;
    virtual DWORD subscribeFilterSession(const std::wstring& nameRegex, MessageHandler handler) = 0;
    // Ends every subscription of the alias.
    virtual DWORD unsubscribe(const std::wstring& alias) = 0;
};

}  // namespace Halden
