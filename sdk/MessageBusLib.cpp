/*
 * Loads the bus library, gets its function table for BUS_INTERFACE_VERSION, opens a bus handle and
 * forwards each transport call to an inner transport. By default that inner transport is a
 * MessageBusShimImpl over the handle and table. The library's location comes from the shared
 * descriptor, or, when that lists no search paths, from the registry or the shell's Common Files
 * folder. Construction either ends with library, table, handle and inner transport set, or throws.
 * Teardown drops the inner transport, releases the handle, then frees the library.
 */
#include "MessageBusLib.h"

#include <shlobj.h>

#include "LibraryLoader.h"
#include "Logging.h"
#include "MessageBusShimImpl.h"
#include "OSInfoProxy.h"
#include "UniqueHandle.h"
#include "dll/ModuleException.h"
#include "message/ModuleStatus.h"
#include "performance/PerfTimer.h"
#include "wrappers/RegistryAPI.h"
#include "wrappers/ShlObjAPI.h"

namespace Halden {
namespace {

constexpr wchar_t kLogFile[] = L"MessageBusLib";

// The framework's install folder from its registry key; empty when unread or not a full path.
std::wstring InstallFolderFromRegistry()
{
    // A 32-bit process on 64-bit Windows reads a separate value name under the same key.
    const bool wow64 = Vantor::internal::OSInfoProxy<Vantor::internal::WinOSVersionAPI>().IsWow64();
    std::wstring folder;
    if (RegistryAPI().readString(L"SOFTWARE\\BREVANT\\RAVHUB", wow64 ? L"Install Dir32" : L"Install Dir", folder) !=
        MODULE_STATUS_SUCCESS) {
        folder.clear();
        if (wow64)
            VLOG(4, kLogFile, L"MessageBusLib::loadFromRegistry", L"Failed to retrieve Ravhub WoW64 path from registry");
        else
            VLOG(4, kLogFile, L"MessageBusLib::loadFromRegistry", L"Failed to retrieve Ravhub path from registry");
    }
    // Only a folder that makes the library's path fully qualified is usable: anything else
    // would be searched relative to the current folder or drive.
    if (folder.empty() || !Vantor::IsFullyQualifiedPath((folder + L"\\Ferrolink.dll").c_str()))
        folder.clear();
    return folder;
}

std::wstring CommonFilesFolder()
{
    // The shell's buffer is freed on every path, also when building the folder throws.
    Vantor::UniqueCoTaskMemString path;
    // A failed call and a null buffer both give an empty folder, which loadFromRegistry treats as
    // no search path.
    if (FAILED(ShlObjAPI().SHGetKnownFolderPath(FOLDERID_ProgramFilesCommon, 0, nullptr, path.put())) || !path)
        return std::wstring();
    return std::wstring(path.get()) + L"\\Brevant\\Ravelhub";
}

}  // namespace

// Both search entries are variables, and the list is not empty, so the constructor never takes the
// registry fallback with this descriptor.
const LibraryDescriptor busLibraryDescriptor{L"Ferrolink.dll", {L"$(App.Folder)", L"$(Ravelhub.InstallDir)"}};

MessageBusLib::MessageBusLib(std::shared_ptr<SharedLibrary> library, std::shared_ptr<MessageBusShim> inner)
    : m_library(std::move(library))
{
    // Written when construction ends, also by an exception.
    internal::PerfTimer timer(L"MessageBusLib::MessageBusLib");
    if (!m_library)
        m_library = std::make_shared<SharedLibrary>(
            busLibraryDescriptor.searchPaths.empty() ? loadFromRegistry() : busLibraryDescriptor);

    m_table = static_cast<const BusFunctionTable*>(m_library->getFunctions()->CreateObject(BUS_INTERFACE_VERSION));
    if (m_table == nullptr) {
        VLOG(4, kLogFile, L"MessageBusLib::MessageBusLib",
             L"Failed to get message bus functions object. Throwing ModuleException.");
        throw ModuleException("Failed to get message bus functions object");
    }
    // The handle opened here is released by the destructor, or by the catch below when the inner
    // transport cannot be made.
    const DWORD status = m_table->BusGetHandle(&m_handle);
    if (status != MODULE_STATUS_SUCCESS) {
        VLOG(4, kLogFile, L"MessageBusLib::MessageBusLib",
             L"Failed to get message bus handle. Error code: %ls(%lu). Throwing ModuleException.",
             moduleStatusToString(status), status);
        throw ModuleException("Failed to get message bus handle");
    }
    if (inner) {
        m_inner = std::move(inner);
        return;
    }
    try {
        m_inner = std::make_shared<MessageBusShimImpl>(m_handle, m_table);
    } catch (...) {
        // The destructor will not run: give the opened handle back here.
        if (m_handle != nullptr)
            m_table->BusRelease(m_handle);
        throw;
    }
}

MessageBusLib::~MessageBusLib()
{
    // When this holds the last reference to a MessageBusShimImpl, its destructor cancels open
    // requests while the handle is still open and the table still loaded.
    m_inner.reset();
    DWORD status = MODULE_STATUS_SUCCESS;
    // A throw from the library's release is absorbed, so the destructor finishes and the library
    // is still freed.
    try {
        status = m_table->BusRelease(m_handle);
        if (status != MODULE_STATUS_SUCCESS)
            VLOG(2, kLogFile, L"MessageBusLib::~MessageBusLib", L"Failed to release message bus. Error code %ls(%lu).",
                 moduleStatusToString(status), status);
    } catch (...) {
        status = MODULE_STATUS_UNKNOWN_EXCEPTION;
    }
    // Freed last, after every call made through the table it supplied.
    m_library.reset();
}

LibraryDescriptor MessageBusLib::loadFromRegistry()
{
    // Example: with no usable registry value this gives the Common Files folder with the
    // framework's subfolder appended; if the shell call fails too, the descriptor holds only the
    // file name.
    std::wstring folder = InstallFolderFromRegistry();
    if (folder.empty())
        folder = CommonFilesFolder();
    VLOG(3, kLogFile, L"MessageBusLib::loadFromRegistry", L"Loading MesageBusLib by force from path: %s",
         folder.c_str());
    LibraryDescriptor descriptor{L"Ferrolink.dll", {}};
    if (!folder.empty())
        descriptor.searchPaths.push_back(folder);
    return descriptor;
}

// Each transport call below only forwards to the inner transport, which is set from the end of a
// successful constructor until the destructor resets it.
DWORD MessageBusLib::publish(const std::shared_ptr<Message>& message, bool ex)
{
    return m_inner->publish(message, ex);
}

DWORD MessageBusLib::request(const std::shared_ptr<Message>& message, uint64_t requestId, void* replyContext,
                             uint64_t timeoutMs, bool ex)
{
    return m_inner->request(message, requestId, replyContext, timeoutMs, ex);
}

DWORD MessageBusLib::cancelRequests()
{
    return m_inner->cancelRequests();
}

DWORD MessageBusLib::subscribe(const std::wstring& name, void* context)
{
    return m_inner->subscribe(name, context);
}

DWORD MessageBusLib::subscribeFilter(const std::wstring& nameRegex, void* context)
{
    return m_inner->subscribeFilter(nameRegex, context);
}

DWORD MessageBusLib::unsubscribe(DWORD id)
{
    return m_inner->unsubscribe(id);
}

}  // namespace Halden
