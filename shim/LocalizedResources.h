#pragma once

#include <windows.h>

// Loading resource files and reading their resources through the suite's resource library,
// which picks the user's language; each call goes to plain Win32 when the library could not be
// bound. Every function takes the arguments of its Win32 counterpart; `selector` chooses the
// library's extended entry when it is not 0 and is ignored in plain Win32 mode.

HMODULE LocalizedLoadLibrary(LPCWSTR fileName);
HMODULE LocalizedLoadLibraryEx(LPCWSTR fileName, HANDLE file, DWORD flags);
int LocalizedLoadString(HINSTANCE module, UINT id, LPWSTR buffer, int size, DWORD selector);
HRSRC LocalizedFindResource(HMODULE module, LPCWSTR name, LPCWSTR type, DWORD selector);
HANDLE LocalizedLoadImage(HINSTANCE module, LPCWSTR name, UINT type, int cx, int cy, UINT flags, DWORD selector);
HBITMAP LocalizedLoadBitmap(HINSTANCE module, LPCWSTR name, DWORD selector);
HICON LocalizedLoadIcon(HINSTANCE module, LPCWSTR name, DWORD selector);

// The library's locale; 1033 (US English) in plain Win32 mode.
LCID LocalizedGetLocale();
// The library file to bind, before the first call of any function here (see RtMuiImpl).
bool LocalizedSetLibraryPath(LPCWSTR path);
// True when the library is bound and calls go through it.
bool LocalizedIsLibraryBound();
