#pragma once

#include <windows.h>

// The key that one registry value call of RegistryValue.h opens or creates, through the narrow
// registry functions. Its status is the open's or create's result; ERROR_INVALID_HANDLE means no
// key, and every value operation returns a non-zero status unchanged.
class RegistryValueKey {
public:
    RegistryValueKey() noexcept = default;
    ~RegistryValueKey() { Close(); }
    RegistryValueKey(const RegistryValueKey&) = delete;
    RegistryValueKey& operator=(const RegistryValueKey&) = delete;

    DWORD Open(HKEY root, const char* path, REGSAM access) noexcept;
    // `disposition` receives REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY.
    DWORD Create(HKEY root, const char* path, REGSAM access, DWORD* disposition) noexcept;
    void Close() noexcept;

    DWORD Status() const noexcept { return m_status; }

    DWORD QueryValue(const char* name, DWORD* type, void* data, DWORD* bytes) const noexcept;
    DWORD SetValue(const char* name, DWORD type, const void* data, DWORD bytes) const noexcept;

    // Lets the group Everyone read the key (and, when recursive, every key below it that can be
    // opened with full access), inherited by sub-keys. Read access only: these keys steer which
    // libraries privileged code loads, so no other user may change them.
    DWORD GrantEveryoneAccess(bool recursive) const noexcept;

private:
    HKEY m_key = nullptr;
    DWORD m_status = ERROR_INVALID_HANDLE;
};
