#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "CRegKeyImpl.h"

namespace Vantor {

// The registry key of the core library and the module SDK: a thin front whose operations
// forward to an implementation object, so a derived front can pass one that stores values in
// another format (CObfuscatedRegKey). Results are Win32 error numbers, 0 for success.
// Not copyable (copies would close each other's key); share it by std::shared_ptr.
class CRegKey {
public:
    CRegKey();
    // A front over the given implementation; a null one is replaced by a new plain one.
    explicit CRegKey(std::shared_ptr<internal::CRegKeyImpl> impl);
    virtual ~CRegKey();
    CRegKey(const CRegKey&) = delete;
    CRegKey& operator=(const CRegKey&) = delete;

    virtual LONG QueryValue(LPCWSTR name, DWORD* type, void* data, ULONG* bytes);
    virtual LONG SetValue(LPCWSTR name, DWORD type, const void* data, ULONG bytes);
    virtual LONG SetGUIDValue(LPCWSTR name, REFGUID value);
    virtual LONG SetBinaryValue(LPCWSTR name, const void* data, ULONG bytes);
    virtual LONG SetDWORDValue(LPCWSTR name, DWORD value);
    virtual LONG SetQWORDValue(LPCWSTR name, ULONGLONG value);
    virtual LONG SetStringValue(LPCWSTR name, LPCWSTR text, DWORD type = REG_SZ);
    virtual LONG SetMultiStringValue(LPCWSTR name, LPCWSTR texts);
    virtual LONG QueryGUIDValue(LPCWSTR name, GUID& value);
    virtual LONG QueryBinaryValue(LPCWSTR name, void* data, ULONG* bytes);
    virtual LONG QueryDWORDValue(LPCWSTR name, DWORD& value);
    virtual LONG QueryQWORDValue(LPCWSTR name, ULONGLONG& value);
    virtual LONG QueryStringValue(LPCWSTR name, std::wstring& value);
    virtual LONG QueryStringValue(LPCWSTR name, LPWSTR buffer, ULONG* characters);
    virtual LONG QueryMultiStringValue(LPCWSTR name, LPWSTR buffer, ULONG* characters);
    virtual LONG GetKeySecurity(SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor, LPDWORD bytes);
    virtual LONG SetKeySecurity(SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor);
    virtual LONG Create(HKEY parent, LPCWSTR subKey, LPWSTR keyClass = nullptr, DWORD options = REG_OPTION_NON_VOLATILE,
                        REGSAM access = KEY_READ | KEY_WRITE, LPSECURITY_ATTRIBUTES securityAttributes = nullptr,
                        LPDWORD disposition = nullptr);
    virtual LONG Open(HKEY parent, LPCWSTR subKey, REGSAM access = KEY_READ | KEY_WRITE);
    virtual LONG Flush();
    virtual LONG EnumKey(DWORD index, LPWSTR name, LPDWORD characters, FILETIME* lastWriteTime = nullptr);
    virtual LONG NotifyChangeKeyValue(BOOL watchSubtree, DWORD filter, HANDLE event, BOOL asynchronous = TRUE);
    virtual LONG DeleteSubKey(LPCWSTR name);
    virtual LONG RecurseDeleteKey(LPCWSTR name);
    virtual LONG DeleteValue(LPCWSTR name);
    // Everyone gets read access (KEY_READ) to the key and, when recursive, the keys below it.
    virtual LONG GrantEveryoneAccess(bool recursive);

    LONG Close();
    HKEY Detach();
    void Attach(HKEY key);
    HKEY GetHandle() const;

private:
    std::shared_ptr<internal::CRegKeyImpl> m_impl;
};

}  // namespace Vantor
