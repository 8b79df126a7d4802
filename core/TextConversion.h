#pragma once

#include <windows.h>

#include <string>

namespace Vantor {

// Conversions between UTF-16 and CP_UTF8 or an ANSI code page (CP_THREAD_ACP). 0 or a Win32
// error; invalid input is an error (1113) rather than a silently replaced character, so two
// different texts never turn into the same one, wherever the code page lets the conversion
// tell. CP_ACP, CP_THREAD_ACP and CP_OEMCP stand for the code page they name on this machine
// and thread, and the conversion uses the flags that code page allows: on a machine whose
// ANSI code page is UTF-8 the ANSI conversions are UTF-8 ones.
DWORD WideToMultiByte(UINT codePage, const wchar_t* text, size_t length, std::string& out);
DWORD MultiByteToWide(UINT codePage, const char* text, size_t length, std::wstring& out);

namespace internal {

// The code page number that a code page identifier stands for (CP_THREAD_ACP -> 1252, say).
using CodePageResolver = UINT (*)(UINT codePage);
// Replaces how identifiers are resolved, so a test can see a machine whose ANSI code page is
// another one; null puts the system's answer back. Returns the resolver it replaced.
CodePageResolver SetCodePageResolver(CodePageResolver resolver);

}  // namespace internal
}  // namespace Vantor
