#pragma once

#include <windows.h>

// One registry value read or written in one call, given a root key, a key path and a value
// name, through the narrow registry functions: names and texts are stored in the thread's ANSI
// code page, while callers pass and receive UTF-16 (byte sizes count UTF-16 bytes, terminator
// included, as for RegQueryValueExW). A null or empty key path is the root key itself; a null
// or empty value name is the key's default value. The calls never throw and never log; each
// answers a Win32 error number.
namespace RegistryValueOption {

constexpr DWORD kScrambled = 0x01;       // stored as a scrambled record (REG_BINARY)
constexpr DWORD kGrantIfCreated = 0x02;  // on write: let Everyone read a key this call created
constexpr DWORD kGrantAlways = 0x04;     // on write: let Everyone read the key (and its tree)
constexpr DWORD kView32 = 0x08;          // 32-bit registry view; wins over kView64
constexpr DWORD kView64 = 0x10;          // 64-bit registry view

}  // namespace RegistryValueOption

// Texts come back terminated within the caller's buffer: one that does not fit gives 234 with
// *bytes set to the size needed (the buffer zeroed); a null data pointer only measures. Other
// types come back as stored.
DWORD ReadRegistryValue(HKEY root, const wchar_t* keyPath, const wchar_t* valueName, DWORD* type, void* data,
                        DWORD* bytes, DWORD options);

// Creates the key path as needed. A REG_SZ text is read up to its terminator or the byte size
// given, whichever comes first; a REG_MULTI_SZ list up to its empty string or the byte size.
DWORD WriteRegistryValue(HKEY root, const wchar_t* keyPath, const wchar_t* valueName, DWORD type, const void* data,
                         DWORD bytes, DWORD options);
