#pragma once

#include <windows.h>

#include "DllWrapperBase.h"

// What a binding of the resource library is, apart from how it loads: nothing of its own.
struct RtMuiDllInterface {
protected:
    ~RtMuiDllInterface() = default;
};

// The process's binding of the suite's resource library BvRtMui.dll, through which resource
// files are loaded and their strings read. Made once, on first use, from the library path
// setting or else the suite's common folder; when no library with all 14 entries is found
// the binding stays in plain Win32 mode for the life of the process (it never retries).
class RtMuiImpl final : public RtMuiDllInterface, public Vantor::CDllWrapperBase {
public:
    // The library's entries, in the order they are bound. Each takes its Win32 counterpart's
    // arguments (the extended forms a selector after them) and a trailing 0.
    struct Entries {
        LCID (*getLocale)(DWORD_PTR zero);
        HMODULE (*loadLibrary)(LPCWSTR name, DWORD_PTR zero);
        HMODULE (*loadLibraryEx)(LPCWSTR name, HANDLE file, DWORD flags, DWORD_PTR zero);
        HMODULE (*loadLibraryImpl)(LPCWSTR name, DWORD_PTR zero);  // bound, never called
        int (*loadString)(HINSTANCE module, UINT id, LPWSTR buffer, int size, DWORD_PTR zero);
        int (*loadStringEx)(HINSTANCE module, UINT id, LPWSTR buffer, int size, DWORD selector, DWORD_PTR zero);
        HRSRC (*findResource)(HMODULE module, LPCWSTR name, LPCWSTR type, DWORD_PTR zero);
        HRSRC (*findResourceEx)(HMODULE module, LPCWSTR name, LPCWSTR type, DWORD selector, DWORD_PTR zero);
        HANDLE (*loadImage)(HINSTANCE module, LPCWSTR name, UINT type, int cx, int cy, UINT flags, DWORD_PTR zero);
        HANDLE (*loadImageEx)(HINSTANCE module, LPCWSTR name, UINT type, int cx, int cy, UINT flags,
                              DWORD selector, DWORD_PTR zero);
        HBITMAP (*loadBitmap)(HINSTANCE module, LPCWSTR name, DWORD_PTR zero);
        HBITMAP (*loadBitmapEx)(HINSTANCE module, LPCWSTR name, DWORD selector, DWORD_PTR zero);
        HICON (*loadIcon)(HINSTANCE module, LPCWSTR name, DWORD_PTR zero);
        HICON (*loadIconEx)(HINSTANCE module, LPCWSTR name, DWORD selector, DWORD_PTR zero);
    };

    // The binding, made on the first call of the process; it is torn down when Pexlo is unloaded.
    static RtMuiImpl& Instance() noexcept;

    // The library file to bind instead of the common folder's, to be set before the binding is
    // first used. Kept apart from the binding, so setting it never makes the binding. A path of
    // MAX_PATH characters or more is cut to MAX_PATH - 1 and answers false; null changes nothing.
    static bool SetLibraryPath(const wchar_t* path) noexcept;

    // 0 when the library is loaded and every entry bound; otherwise the Win32 error of the last
    // attempt, and calls go to plain Win32.
    DWORD BindError() const noexcept { return m_bindError; }
    const Entries& Table() const noexcept { return m_entries; }

private:
    RtMuiImpl() noexcept;
    ~RtMuiImpl() = default;

    DWORD Bind(const wchar_t* path) noexcept;
    DWORD BindFromCommonFolder() noexcept;
    static void Destroy() noexcept;

    Entries m_entries{};
    DWORD m_bindError = 0;
};
