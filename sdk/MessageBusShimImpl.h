#pragma once

#include "BusLibrary.h"
#include "MessageBusShim.h"

namespace Halden {

// The transport over an open bus handle and the bus library's table. It never releases the
// handle: its owner does (MessageBusLib, or the host that passed it in).
class MessageBusShimImpl : public MessageBusShim {
public:
    // Throws ModuleException for a null handle or table.
    MessageBusShimImpl(void* handle, const BusFunctionTable* table);
    // Cancels this transport's open requests.
    ~MessageBusShimImpl() override;

    MessageBusShimImpl(const MessageBusShimImpl&) = delete;
    MessageBusShimImpl& operator=(const MessageBusShimImpl&) = delete;

    DWORD publish(const std::shared_ptr<Message>& message, bool ex) override;
    DWORD request(const std::shared_ptr<Message>& message, uint64_t requestId, void* replyContext,
                  uint64_t timeoutMs, bool ex) override;
    DWORD cancelRequests() override;
    DWORD subscribe(const std::wstring& name, void* context) override;
    DWORD subscribeFilter(const std::wstring& nameRegex, void* context) override;
    DWORD unsubscribe(DWORD id) override;

    // The library's callbacks. The context is a SubscribedHandler (deliveries) or a
    // ReplyCallbackBinding (answers); null strings count as empty.
    static DWORD onMessage(void* context, const MessageHeader* header, const wchar_t* name, const wchar_t* source,
                           const wchar_t* payload);
    static DWORD onReply(void* context, uint64_t requestId, const MessageHeader* header, const wchar_t* name,
                         const wchar_t* source, const wchar_t* payload, DWORD status);

private:
    void* m_handle;
    const BusFunctionTable* m_table;
};

}  // namespace Halden
