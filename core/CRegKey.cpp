/*
 * Forwards every registry operation of the CRegKey front unchanged to its shared implementation
 * object, which holds the handle and all state; the front adds no checks or state of its own.
 * Because both constructors leave m_impl set, the forwarders dereference it without a null test,
 * and a derived front changes behaviour only through the implementation it passes in.
 */
#include "CRegKey.h"

namespace Vantor {

// The default front gets a plain implementation that reads and writes registry values exactly as
// stored.
CRegKey::CRegKey() : m_impl(std::make_shared<internal::CRegKeyImpl>()) {}

// Moving the pointer spares a second reference count change; an empty pointer falls back to a
// plain implementation, so m_impl is never null afterwards.
CRegKey::CRegKey(std::shared_ptr<internal::CRegKeyImpl> impl)
    : m_impl(impl ? std::move(impl) : std::make_shared<internal::CRegKeyImpl>())
{
}

CRegKey::~CRegKey()
{
    // Closing here runs a pending delete-on-close and releases the handle even when other holders
    // still share the implementation, so they see a closed key afterwards.
    m_impl->Close();
}

LONG CRegKey::QueryValue(LPCWSTR name, DWORD* type, void* data, ULONG* bytes)
{
    // Whatever format the implementation uses applies to every call of this front, since its typed
    // operations also end in its own QueryValue and SetValue.
    return m_impl->QueryValue(name, type, data, bytes);
}

LONG CRegKey::SetValue(LPCWSTR name, DWORD type, const void* data, ULONG bytes)
{
    return m_impl->SetValue(name, type, data, bytes);
}

LONG CRegKey::SetGUIDValue(LPCWSTR name, REFGUID value)
{
    return m_impl->SetGUIDValue(name, value);
}

LONG CRegKey::SetBinaryValue(LPCWSTR name, const void* data, ULONG bytes)
{
    return m_impl->SetBinaryValue(name, data, bytes);
}

LONG CRegKey::SetDWORDValue(LPCWSTR name, DWORD value)
{
    return m_impl->SetDWORDValue(name, value);
}

LONG CRegKey::SetQWORDValue(LPCWSTR name, ULONGLONG value)
{
    return m_impl->SetQWORDValue(name, value);
}

LONG CRegKey::SetStringValue(LPCWSTR name, LPCWSTR text, DWORD type)
{
    return m_impl->SetStringValue(name, text, type);
}

LONG CRegKey::SetMultiStringValue(LPCWSTR name, LPCWSTR texts)
{
    return m_impl->SetMultiStringValue(name, texts);
}

LONG CRegKey::QueryGUIDValue(LPCWSTR name, GUID& value)
{
    return m_impl->QueryGUIDValue(name, value);
}

LONG CRegKey::QueryBinaryValue(LPCWSTR name, void* data, ULONG* bytes)
{
    return m_impl->QueryBinaryValue(name, data, bytes);
}

LONG CRegKey::QueryDWORDValue(LPCWSTR name, DWORD& value)
{
    return m_impl->QueryDWORDValue(name, value);
}

LONG CRegKey::QueryQWORDValue(LPCWSTR name, ULONGLONG& value)
{
    return m_impl->QueryQWORDValue(name, value);
}

LONG CRegKey::QueryStringValue(LPCWSTR name, std::wstring& value)
{
    return m_impl->QueryStringValue(name, value);
}

LONG CRegKey::QueryStringValue(LPCWSTR name, LPWSTR buffer, ULONG* characters)
{
    return m_impl->QueryStringValue(name, buffer, characters);
}

LONG CRegKey::QueryMultiStringValue(LPCWSTR name, LPWSTR buffer, ULONG* characters)
{
    return m_impl->QueryMultiStringValue(name, buffer, characters);
}

LONG CRegKey::GetKeySecurity(SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor, LPDWORD bytes)
{
    return m_impl->GetKeySecurity(information, descriptor, bytes);
}

LONG CRegKey::SetKeySecurity(SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor)
{
    return m_impl->SetKeySecurity(information, descriptor);
}

LONG CRegKey::Create(HKEY parent, LPCWSTR subKey, LPWSTR keyClass, DWORD options, REGSAM access,
                     LPSECURITY_ATTRIBUTES securityAttributes, LPDWORD disposition)
{
    return m_impl->Create(parent, subKey, keyClass, options, access, securityAttributes, disposition);
}

LONG CRegKey::Open(HKEY parent, LPCWSTR subKey, REGSAM access)
{
    return m_impl->Open(parent, subKey, access);
}

LONG CRegKey::Flush()
{
    return m_impl->Flush();
}

LONG CRegKey::EnumKey(DWORD index, LPWSTR name, LPDWORD characters, FILETIME* lastWriteTime)
{
    return m_impl->EnumKey(index, name, characters, lastWriteTime);
}

LONG CRegKey::NotifyChangeKeyValue(BOOL watchSubtree, DWORD filter, HANDLE event, BOOL asynchronous)
{
    return m_impl->NotifyChangeKeyValue(watchSubtree, filter, event, asynchronous);
}

LONG CRegKey::DeleteSubKey(LPCWSTR name)
{
    return m_impl->DeleteSubKey(name);
}

LONG CRegKey::RecurseDeleteKey(LPCWSTR name)
{
    return m_impl->RecurseDeleteKey(name);
}

LONG CRegKey::DeleteValue(LPCWSTR name)
{
    return m_impl->DeleteValue(name);
}

LONG CRegKey::GrantEveryoneAccess(bool recursive)
{
    return m_impl->GrantEveryoneAccess(recursive);
}

LONG CRegKey::Close()
{
    return m_impl->Close();
}

HKEY CRegKey::Detach()
{
    // After Detach the implementation holds no key, so the destructor's Close does nothing and the
    // caller alone must close the returned handle.
    return m_impl->Detach();
}

void CRegKey::Attach(HKEY key)
{
    // The attached handle is closed by this front's destructor, so it must not also be closed
    // elsewhere.
    m_impl->Attach(key);
}

HKEY CRegKey::GetHandle() const
{
    return m_impl->GetHandle();
}

}  // namespace Vantor
