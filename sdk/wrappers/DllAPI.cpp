/*
 * Passes module loading straight to Windows. loadLibrary also checks its out-handle and logs any
 * error; the other three return the Windows result as a bool or pointer.
 */
#include "wrappers/DllAPI.h"

#include "Logging.h"

namespace Halden {

bool DllAPI::loadLibrary(const wchar_t* path, HMODULE* module)
{
    // Without a place for the handle a loaded module could never be freed: load nothing.
    const HMODULE loaded = module != nullptr ? ::LoadLibraryExW(path, nullptr, 0) : nullptr;
    if (loaded == nullptr) {
        // Read before logging so VLOG cannot change the last error; a missing handle slot reports
        // ERROR_INVALID_PARAMETER.
        const DWORD error = module != nullptr ? ::GetLastError() : ERROR_INVALID_PARAMETER;
        VLOG(4, L"DllAPI", L"DllAPI::loadLibrary", L"LoadLibrary Failed. GLE: %lu", error);
        if (module != nullptr)
            *module = nullptr;
        return false;
    }
    *module = loaded;
    return true;
}

FARPROC DllAPI::getProcAddress(HMODULE module, const char* name)
{
    return ::GetProcAddress(module, name);
}

bool DllAPI::freeLibrary(HMODULE module)
{
    return ::FreeLibrary(module) != FALSE;
}

bool DllAPI::getModuleHandleEx(DWORD flags, const wchar_t* name, HMODULE* module)
{
    return ::GetModuleHandleExW(flags, name, module) != FALSE;
}

}  // namespace Halden
