#pragma once

#include <windows.h>

#include <string>

namespace Vantor {

// Conversions between UTF-16 and CP_UTF8 or an ANSI code page (CP_THREAD_ACP). 0 or a Win32
// error; invalid input is an error (1113) rather than a silently replaced character, so two
// different texts never turn into the same one.
DWORD WideToMultiByte(UINT codePage, const wchar_t* text, size_t length, std::string& out);
DWORD MultiByteToWide(UINT codePage, const char* text, size_t length, std::wstring& out);

}  // namespace Vantor
