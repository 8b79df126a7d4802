#pragma once

#include <windows.h>

#include <string>

namespace Vantor {

// Registry texts (REG_SZ and REG_MULTI_SZ) between their UTF-16 form and a multi-byte code page
// (CP_UTF8, or CP_THREAD_ACP as the narrow registry functions use). 0 or a Win32 error.

// A REG_SZ text, or the strings of a REG_MULTI_SZ list up to the empty one, read within
// `maxCharacters` units: converted, each string with its null byte, and a list with one more
// null byte at the end.
DWORD RegistryTextToMultiByte(UINT codePage, DWORD type, const wchar_t* text, size_t maxCharacters,
                              std::string& out);

// The reverse, from `length` bytes: a REG_SZ text up to its first null byte, or a list's
// strings up to the empty one, as UTF-16 with a terminator after each string (and one more
// after a list's last).
DWORD RegistryTextToWide(UINT codePage, DWORD type, const char* text, size_t length, std::wstring& out);

// Copies `characters` units into the caller's buffer of *bytes bytes the way RegQueryValueExW
// hands a value out: *bytes becomes the size needed; without data that is all; a buffer too
// small is zeroed and gives 234. A buffer larger than needed is zeroed past the text.
LONG CopyRegistryText(const wchar_t* text, size_t characters, void* data, ULONG* bytes);

// The stored multi-byte text (see RegistryTextToWide) handed out as UTF-16 the way
// CopyRegistryText hands it out.
LONG CopyMultiByteRegistryText(UINT codePage, DWORD type, const char* text, size_t length, void* data, ULONG* bytes);

// Copies a value's bytes as stored: *bytes becomes the size; without data that is all; a buffer
// too small gives 234.
LONG CopyRegistryBytes(const void* value, size_t length, void* data, ULONG* bytes);

}  // namespace Vantor
