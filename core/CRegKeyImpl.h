#pragma once

#include <windows.h>

#include <string>

namespace Vantor {
namespace internal {

// The registry key behind CRegKey. Every typed operation reaches the registry only through
// the two raw value operations QueryValue and SetValue, called virtually, so a derived
// implementation changes the storage format of all of them at once (CObfuscatedRegKeyImpl).
// Results are Win32 error numbers, 0 for success; nothing throws. Not locked: one thread at a
// time.
class CRegKeyImpl {
public:
    CRegKeyImpl() = default;
    virtual ~CRegKeyImpl();
    CRegKeyImpl(const CRegKeyImpl&) = delete;
    CRegKeyImpl& operator=(const CRegKeyImpl&) = delete;

    // Raw value access: RegQueryValueExW and RegSetValueExW (null data or 0 bytes: 87).
    virtual LONG QueryValue(LPCWSTR name, DWORD* type, void* data, ULONG* bytes);
    virtual LONG SetValue(LPCWSTR name, DWORD type, const void* data, ULONG bytes);

    virtual LONG SetGUIDValue(LPCWSTR name, REFGUID value);
    virtual LONG SetBinaryValue(LPCWSTR name, const void* data, ULONG bytes);
    virtual LONG SetDWORDValue(LPCWSTR name, DWORD value);
    virtual LONG SetQWORDValue(LPCWSTR name, ULONGLONG value);
    virtual LONG SetStringValue(LPCWSTR name, LPCWSTR text, DWORD type = REG_SZ);
    // texts: strings one after the other, each with its terminator, ending with an empty one.
    virtual LONG SetMultiStringValue(LPCWSTR name, LPCWSTR texts);

    virtual LONG QueryGUIDValue(LPCWSTR name, GUID& value);
    virtual LONG QueryBinaryValue(LPCWSTR name, void* data, ULONG* bytes);
    virtual LONG QueryDWORDValue(LPCWSTR name, DWORD& value);
    virtual LONG QueryQWORDValue(LPCWSTR name, ULONGLONG& value);
    virtual LONG QueryStringValue(LPCWSTR name, std::wstring& value);
    // characters in: the buffer's capacity; out: characters stored, terminator included. A
    // null buffer asks for the size needed.
    virtual LONG QueryStringValue(LPCWSTR name, LPWSTR buffer, ULONG* characters);
    virtual LONG QueryMultiStringValue(LPCWSTR name, LPWSTR buffer, ULONG* characters);

    virtual LONG GetKeySecurity(SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor, LPDWORD bytes);
    virtual LONG SetKeySecurity(SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor);

    // On success the key held before is closed first (a pending delete-on-close runs); on
    // failure it stays open and unchanged.
    virtual LONG Create(HKEY parent, LPCWSTR subKey, LPWSTR keyClass = nullptr, DWORD options = REG_OPTION_NON_VOLATILE,
                        REGSAM access = KEY_READ | KEY_WRITE, LPSECURITY_ATTRIBUTES securityAttributes = nullptr,
                        LPDWORD disposition = nullptr);
    virtual LONG Open(HKEY parent, LPCWSTR subKey, REGSAM access = KEY_READ | KEY_WRITE);
    virtual LONG Close();
    virtual LONG Flush();
    // The caller owns the returned handle.
    virtual HKEY Detach();
    // Adopts the handle. A key already held is not closed: attach only to a closed object.
    virtual void Attach(HKEY key);
    virtual LONG EnumKey(DWORD index, LPWSTR name, LPDWORD characters, FILETIME* lastWriteTime = nullptr);
    virtual LONG NotifyChangeKeyValue(BOOL watchSubtree, DWORD filter, HANDLE event, BOOL asynchronous = TRUE);
    virtual LONG DeleteSubKey(LPCWSTR name);
    virtual LONG RecurseDeleteKey(LPCWSTR name);
    virtual LONG DeleteValue(LPCWSTR name);
    // Gives the group Everyone read access (KEY_READ) to the key and, when recursive, to every
    // key below it.
    virtual LONG GrantEveryoneAccess(bool recursive);
    // When set, Close deletes the key's contents before closing it.
    virtual void SetDeleteOnClose(bool deleteOnClose);
    virtual bool GetDeleteOnClose() const;

    HKEY GetHandle() const noexcept { return m_key; }
    // KEY_WOW64_64KEY or KEY_WOW64_32KEY from the access of the last Open or Create.
    REGSAM GetViewBits() const noexcept { return m_viewBits; }

private:
    LONG QueryFixedSizeValue(LPCWSTR name, DWORD expectedType, void* value, ULONG size);

    HKEY m_key = nullptr;
    REGSAM m_viewBits = 0;
    bool m_deleteOnClose = false;
};

}  // namespace internal
}  // namespace Vantor
