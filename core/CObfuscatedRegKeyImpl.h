#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "CRegKeyImpl.h"

namespace Vantor {

// A registry key whose values are all stored as scrambled registry records: one REG_BINARY
// value holding the 32-byte header (magic "BVRG", version, payload length, the value's own
// type, MD5) and the payload scrambled with the registry key string. Only the two raw value
// operations are replaced, so every typed operation of the plain key stores and reads records.
// Texts are stored as UTF-8, value names in the thread's ANSI code page.
class CObfuscatedRegKeyImpl : public internal::CRegKeyImpl {
public:
    LONG QueryValue(LPCWSTR name, DWORD* type, void* data, ULONG* bytes) override;
    LONG SetValue(LPCWSTR name, DWORD type, const void* data, ULONG bytes) override;

    // Builds a record of length + 32 bytes into output: 122 when it does not fit, 6000 when
    // the payload cannot be scrambled (null or empty).
    static DWORD BuildScrambledRecord(const void* payload, size_t length, DWORD valueType, uint8_t* output,
                                      size_t capacity);
    // Checks and opens a record: 13 when it is not a valid record, 234 when the payload does
    // not fit (length then holds the size needed), 6001 when it cannot be unscrambled. Without
    // length the record is only checked; without data, length receives the payload size.
    static DWORD OpenScrambledRecord(const uint8_t* record, size_t recordSize, DWORD* valueType, void* data,
                                     DWORD* length);

    // Reads a record from the registry and opens it; 13 for a value that is not REG_BINARY.
    LONG QueryScrambledRecord(LPCWSTR name, void* data, DWORD* length, DWORD* valueType);
};

}  // namespace Vantor
