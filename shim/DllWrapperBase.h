#pragma once

#include <windows.h>

namespace Vantor {

// The base of a binding to an optional vendor library: loads it by its full path only, lets
// the library count its users through its optional "DllAddRef" and "DllRelease" exports, and
// frees it when the binding goes.
class CDllWrapperBase {
public:
    CDllWrapperBase() noexcept = default;
    CDllWrapperBase(const CDllWrapperBase&) = delete;
    CDllWrapperBase& operator=(const CDllWrapperBase&) = delete;

    // Loads the library (nothing when one is already held) and calls its "DllAddRef". Returns 0
    // or the Win32 error: the hook's, or the loader's (a path that is not fully qualified is
    // never loaded).
    DWORD Load(const wchar_t* path) noexcept;
    HMODULE Module() const noexcept { return m_module; }

protected:
    // Calls "DllRelease" and frees the library when one is held.
    ~CDllWrapperBase();

    // Called before every load; a non-zero Win32 error refuses the load.
    virtual DWORD BeforeLoad() noexcept { return 0; }

private:
    HMODULE m_module = nullptr;
};

}  // namespace Vantor
