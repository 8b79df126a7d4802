/*
 * Keeps one registry key handle, opened or created through the narrow registry API, together with
 * the status of that open. Open and Create close any key already held first, so one object can be
 * reused for another key. The value and grant calls return a failed status unchanged without
 * touching the handle, so a caller can chain them after a failed open and still read the first
 * error.
 */
#include "RegistryValueKey.h"

#include "EveryoneAccess.h"

DWORD RegistryValueKey::Open(HKEY root, const char* path, REGSAM access) noexcept
{
    Close();
    m_status = static_cast<DWORD>(RegOpenKeyExA(root, path, 0, access, &m_key));
    // Clearing the handle on failure means Close and the destructor never pass an unopened handle
    // to RegCloseKey.
    if (m_status != ERROR_SUCCESS)
        m_key = nullptr;
    return m_status;
}

DWORD RegistryValueKey::Create(HKEY root, const char* path, REGSAM access, DWORD* disposition) noexcept
{
    Close();
    m_status = static_cast<DWORD>(RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                                                  &m_key, disposition));
    if (m_status != ERROR_SUCCESS)
        m_key = nullptr;
    return m_status;
}

void RegistryValueKey::Close() noexcept
{
    // The status test covers a closed or never-opened object, and the null test covers a failed
    // open, so each handle is closed at most once.
    if (m_status != ERROR_INVALID_HANDLE && m_key != nullptr)
        RegCloseKey(m_key);
    m_key = nullptr;
    m_status = ERROR_INVALID_HANDLE;
}

DWORD RegistryValueKey::QueryValue(const char* name, DWORD* type, void* data, DWORD* bytes) const noexcept
{
    if (m_status != ERROR_SUCCESS)
        return m_status;
    return static_cast<DWORD>(RegQueryValueExA(m_key, name, nullptr, type, static_cast<BYTE*>(data), bytes));
}

DWORD RegistryValueKey::SetValue(const char* name, DWORD type, const void* data, DWORD bytes) const noexcept
{
    if (m_status != ERROR_SUCCESS)
        return m_status;
    return static_cast<DWORD>(RegSetValueExA(m_key, name, 0, type, static_cast<const BYTE*>(data), bytes));
}

DWORD RegistryValueKey::GrantEveryoneAccess(bool recursive) const noexcept
{
    if (m_status != ERROR_SUCCESS)
        return m_status;
    return static_cast<DWORD>(Vantor::internal::GrantEveryoneKeyAccess(m_key, recursive));
}
