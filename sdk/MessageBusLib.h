#pragma once

#include <memory>

#include "BusLibrary.h"
#include "MessageBusShim.h"
#include "dll/LibraryDescriptor.h"
#include "dll/SharedLibrary.h"

namespace Halden {

// The bus library "Ferrolink.dll", searched in the host executable's folder, then in the
// framework's install folder.
extern const LibraryDescriptor busLibraryDescriptor;

// The transport that loads the bus library itself, opens a bus handle and works through a
// MessageBusShimImpl over it. Torn down in a fixed order: open requests cancelled, handle
// released, library freed.
class MessageBusLib : public MessageBusShim {
public:
    // Loads the library unless one is given, and makes the usual inner transport unless one
    // is given; throws ModuleException when the library, its table or a handle is missing.
    explicit MessageBusLib(std::shared_ptr<SharedLibrary> library = nullptr,
                           std::shared_ptr<MessageBusShim> inner = nullptr);
    ~MessageBusLib() override;

    MessageBusLib(const MessageBusLib&) = delete;
    MessageBusLib& operator=(const MessageBusLib&) = delete;

    // The bus library in the framework's install folder as the registry names it, or else in
    // Common Files\Brevant\Ravelhub. Never an empty or relative folder: without a usable one
    // the descriptor has none.
    static LibraryDescriptor loadFromRegistry();

    DWORD publish(const std::shared_ptr<Message>& message, bool ex) override;
    DWORD request(const std::shared_ptr<Message>& message, uint64_t requestId, void* replyContext,
                  uint64_t timeoutMs, bool ex) override;
    DWORD cancelRequests() override;
    DWORD subscribe(const std::wstring& name, void* context) override;
    DWORD subscribeFilter(const std::wstring& nameRegex, void* context) override;
    DWORD unsubscribe(DWORD id) override;

private:
    std::shared_ptr<SharedLibrary> m_library;
    std::shared_ptr<MessageBusShim> m_inner;
    void* m_handle = nullptr;
    const BusFunctionTable* m_table = nullptr;
};

}  // namespace Halden
