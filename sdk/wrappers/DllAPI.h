#pragma once

#include <windows.h>

namespace Halden {

// Module loading behind a replaceable object; the real one passes through to Windows.
class DllAPI {
public:
    virtual ~DllAPI() = default;

    // LoadLibraryExW (path, no file handle, flags 0); a failure is logged with its error.
    virtual bool loadLibrary(const wchar_t* path, HMODULE* module);
    virtual FARPROC getProcAddress(HMODULE module, const char* name);
    virtual bool freeLibrary(HMODULE module);
    virtual bool getModuleHandleEx(DWORD flags, const wchar_t* name, HMODULE* module);
};

}  // namespace Halden
