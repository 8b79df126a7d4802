/*
 * Reads single values under HKEY_LOCAL_MACHINE with read access. Every failure, whether opening
 * the key or querying the value, becomes MODULE_STATUS_UNSUCCESSFUL.
 */
#include "wrappers/RegistryAPI.h"

#include "CRegKey.h"
#include "message/ModuleStatus.h"

namespace Halden {

namespace {

// Buffer of a string read, terminator included.
constexpr ULONG kStringCapacity = MAX_PATH;

}  // namespace

DWORD RegistryAPI::readString(const std::wstring& keyPath, const std::wstring& valueName, std::wstring& text)
{
    Vantor::CRegKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, keyPath.c_str(), KEY_READ) != ERROR_SUCCESS)
        return MODULE_STATUS_UNSUCCESSFUL;
    wchar_t buffer[kStringCapacity] = {};
    // Passes in the buffer's room in characters; the zeroed buffer keeps the text terminated.
    ULONG characters = kStringCapacity;
    if (key.QueryStringValue(valueName.c_str(), buffer, &characters) != ERROR_SUCCESS)
        return MODULE_STATUS_UNSUCCESSFUL;
    // Copies up to the first null; text is changed only on success.
    text = buffer;
    return MODULE_STATUS_SUCCESS;
}

DWORD RegistryAPI::readDWORD(const std::wstring& keyPath, const std::wstring& valueName, DWORD& value)
{
    Vantor::CRegKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, keyPath.c_str(), KEY_READ) != ERROR_SUCCESS)
        return MODULE_STATUS_UNSUCCESSFUL;
    if (key.QueryDWORDValue(valueName.c_str(), value) != ERROR_SUCCESS)
        return MODULE_STATUS_UNSUCCESSFUL;
    return MODULE_STATUS_SUCCESS;
}

}  // namespace Halden
