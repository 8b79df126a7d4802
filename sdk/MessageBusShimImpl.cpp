/*
 * Adapts the bus library's C-style function table to the transport interface. Each call passes the
 * open handle with the message's header and its name, source and payload strings, and the boolean
 * picks the Ex entry or the plain one. Subscriptions and requests register the two static
 * callbacks. These rebuild a Message from the strings the library passes and hand it to the
 * SubscribedHandler or ReplyCallbackBinding given as context. Neither callback lets an exception
 * out.
 */
#include "MessageBusShimImpl.h"

#include "Logging.h"
#include "MessageBus.h"
#include "SubscribedHandler.h"
#include "dll/ModuleException.h"
#include "message/ModuleStatus.h"

namespace Halden {
namespace {

constexpr wchar_t kLogFile[] = L"MessageBusShimImpl";

const wchar_t* OrEmpty(const wchar_t* text)
{
    return text != nullptr ? text : L"";
}

// A message built from what the library passed, carrying the sender's header.
std::shared_ptr<Message> Received(const MessageHeader* header, const wchar_t* name, const wchar_t* source,
                                  const wchar_t* payload)
{
    // Message::create can yield null; the header is copied only into a message that exists.
    std::shared_ptr<Message> message = Message::create(OrEmpty(name), OrEmpty(source), OrEmpty(payload));
    if (message)
        message->getHeader()->assign(header);
    return message;
}

}  // namespace

MessageBusShimImpl::MessageBusShimImpl(void* handle, const BusFunctionTable* table) : m_handle(handle), m_table(table)
{
    if (handle == nullptr) {
        VLOG(4, kLogFile, L"MessageBusShimImpl::MessageBusShimImpl",
             L"Invalid message bus handle. Throwing ModuleException.");
        throw ModuleException("Invalid message bus handle");
    }
    if (table == nullptr) {
        VLOG(4, kLogFile, L"MessageBusShimImpl::MessageBusShimImpl",
             L"Invalid message bus functions object. Throwing ModuleException.");
        throw ModuleException("Invalid message bus functions object");
    }
}

MessageBusShimImpl::~MessageBusShimImpl()
{
    // Cancels with onReply, the same callback that each request here registers.
    m_table->BusCancelRequests(m_handle, &MessageBusShimImpl::onReply);
}

DWORD MessageBusShimImpl::publish(const std::shared_ptr<Message>& message, bool ex)
{
    if (!message)
        return MODULE_STATUS_INVALID_PARAMETER;
    // Example: publish(m, true) calls BusPublishEx and publish(m, false) calls BusPublish, with
    // the same arguments.
    const auto entry = ex ? m_table->BusPublishEx : m_table->BusPublish;
    return entry(m_handle, message->getHeader(), message->getName().c_str(), message->getSource().c_str(),
                 message->getPayload().c_str());
}

DWORD MessageBusShimImpl::request(const std::shared_ptr<Message>& message, uint64_t requestId, void* replyContext,
                                  uint64_t timeoutMs, bool ex)
{
    if (!message)
        return MODULE_STATUS_INVALID_PARAMETER;
    const auto entry = ex ? m_table->BusRequestEx : m_table->BusRequest;
    // replyContext comes back unchanged as onReply's context; the client passes its
    // ReplyCallbackBinding's address there.
    return entry(m_handle, requestId, replyContext, &MessageBusShimImpl::onReply, message->getHeader(),
                 message->getName().c_str(), message->getSource().c_str(), message->getPayload().c_str(), timeoutMs);
}

DWORD MessageBusShimImpl::cancelRequests()
{
    return m_table->BusCancelRequests(m_handle, &MessageBusShimImpl::onReply);
}

DWORD MessageBusShimImpl::subscribe(const std::wstring& name, void* context)
{
    // onMessage receives this context on each delivery until unsubscribe(id) returns, so the
    // SubscribedHandler it points to must stay alive that long.
    return m_table->BusSubscribe(m_handle, context, &MessageBusShimImpl::onMessage, name.c_str());
}

DWORD MessageBusShimImpl::subscribeFilter(const std::wstring& nameRegex, void* context)
{
    return m_table->BusSubscribeFilter(m_handle, context, &MessageBusShimImpl::onMessage, nameRegex.c_str());
}

DWORD MessageBusShimImpl::unsubscribe(DWORD id)
{
    return m_table->BusUnsubscribe(m_handle, id);
}

DWORD MessageBusShimImpl::onMessage(void* context, const MessageHeader* header, const wchar_t* name,
                                    const wchar_t* source, const wchar_t* payload)
{
    // These run as callbacks from the library's code; the catch-all keeps any C++ exception from
    // unwinding into it and reports it as a status instead.
    try {
        // Checked before a message is built, so a bad context costs no allocation.
        if (context == nullptr)
            return MODULE_STATUS_INVALID_PARAMETER;
        std::shared_ptr<Message> message = Received(header, name, source, payload);
        if (!message)
            return MODULE_STATUS_NO_MEMORY;  // nothing the handler could be given
        return SubscribedHandler::call(context, std::move(message));
    } catch (...) {
        return MODULE_STATUS_UNKNOWN_EXCEPTION;
    }
}

DWORD MessageBusShimImpl::onReply(void* context, uint64_t requestId, const MessageHeader* header,
                                  const wchar_t* name, const wchar_t* source, const wchar_t* payload, DWORD status)
{
    try {
        // Only an answer's strings mean anything; a failed request passes a null message on.
        std::shared_ptr<Message> message;
        // Example: a request that ends with any status other than success builds no message, and
        // the binding gets null together with that status.
        if (status == MODULE_STATUS_SUCCESS)
            message = Received(header, name, source, payload);
        if (context == nullptr)
            return MODULE_STATUS_INVALID_PARAMETER;
        return (*static_cast<ReplyCallbackBinding*>(context))(requestId, message, status);
    } catch (...) {
        return MODULE_STATUS_UNKNOWN_EXCEPTION;
    }
}

}  // namespace Halden
