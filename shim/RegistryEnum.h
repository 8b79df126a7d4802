#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "ByteBuffer.h"

// One enumerated registry value: REG_SZ fills `text`, REG_DWORD `number`, REG_BINARY
// `binary`; the other fields stay reset (type 0, empty, 0, no storage).
struct RegistryValue {
    DWORD type = 0;
    std::wstring name;
    std::wstring text;
    DWORD number = 0;
    CByteBuffer binary;

    void Reset() noexcept;
};

// Appends the REG_SZ, REG_DWORD and REG_BINARY values of root\keyPath (opened for reading in
// the native view), in enumeration order; values of other types are skipped. Enumeration stops
// at the first value it cannot read, a name over 1023 characters or data over 32768 bytes
// included; what was appended before stays. A null list or a key that does not open leaves
// things as they are.
void EnumRegistryValues(HKEY root, const wchar_t* keyPath, std::vector<RegistryValue>* values);

// Replaces the list with the names of root\keyPath's subkeys, in enumeration order (empty when
// the key does not open). A null list does nothing.
void EnumRegistrySubKeys(HKEY root, const wchar_t* keyPath, std::vector<std::wstring>* names);
