#pragma once

#include <windows.h>

#include <string>

namespace Halden {

// Reads under HKEY_LOCAL_MACHINE behind a replaceable object. Both answer 0 on success and
// 0x80000002 when the key cannot be opened or the value cannot be read.
class RegistryAPI {
public:
    virtual ~RegistryAPI() = default;

    // A string value of at most 259 characters; a longer one fails.
    virtual DWORD readString(const std::wstring& keyPath, const std::wstring& valueName, std::wstring& text);
    virtual DWORD readDWORD(const std::wstring& keyPath, const std::wstring& valueName, DWORD& value);
};

}  // namespace Halden
