/*
 * Wraps DllAPI to load a library by path, look up an export and free the library. Load and lookup
 * failures, thrown exceptions included, become false or a null entry plus a log line. loadDLL
 * reuses a module already loaded under that path before loading it anew.
 */
#include "dll/DllLoader.h"

#include "Logging.h"
#include "message/ModuleStatus.h"

namespace Halden {
namespace {

constexpr wchar_t kLogFile[] = L"DllLoader";

}  // namespace

DllLoader::DllLoader(std::shared_ptr<DllAPI> api) : m_api(api ? std::move(api) : std::make_shared<DllAPI>()) {}

DllLoader::~DllLoader() = default;

bool DllLoader::loadDLL(const std::wstring& path, HMODULE* module)
{
    if (module == nullptr) {
        VLOG(2, kLogFile, L"DllLoader::loadDLL", L"Invalid pHandle specified. Exiting.");
        return false;
    }
    // Flags 0: the reference count goes up, so the one free of the owner balances it.
    if (m_api->getModuleHandleEx(0, path.c_str(), module))
        return true;
    DWORD status = MODULE_STATUS_SUCCESS;
    // An exception from the load gets its own status, so the log tells it apart from a plain
    // failure.
    try {
        status = m_api->loadLibrary(path.c_str(), module) ? MODULE_STATUS_SUCCESS : MODULE_STATUS_UNSUCCESSFUL;
    } catch (...) {
        status = MODULE_STATUS_UNKNOWN_EXCEPTION;
    }
    if (status == MODULE_STATUS_SUCCESS)
        return true;
    VLOG(4, kLogFile, L"DllLoader::loadDLL", L"Failed to load library. Error code: %ls(%lu).",
         moduleStatusToString(status), status);
    return false;
}

FARPROC DllLoader::getProcAddress(HMODULE module, const char* name)
{
    FARPROC entry = nullptr;
    try {
        entry = m_api->getProcAddress(module, name);
    } catch (...) {
        entry = nullptr;
    }
    if (entry == nullptr)
        VLOG(2, kLogFile, L"DllLoader::getProcAddress", L"getProcAddress was unsuccessful in finding the handle's address");
    return entry;
}

bool DllLoader::freeLibrary(HMODULE module)
{
    // Exceptions are not caught here; SharedLibrary::unloadLibrary catches them.
    return m_api->freeLibrary(module);
}

}  // namespace Halden
