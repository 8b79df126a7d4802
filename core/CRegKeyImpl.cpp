/*
 * Implements the registry key on the Win32 registry calls. Every typed setter builds a byte image
 * and calls SetValue, and every typed getter calls QueryValue and then checks the returned type,
 * size and terminators, so overriding those two virtual methods changes storage for all of them.
 * Besides the handle the object keeps the WOW64 view bits of the last Open or Create, which the
 * delete methods pass on, and a delete-on-close flag that Close acts on.
 */
#include "CRegKeyImpl.h"

#include <objbase.h>
#include <shlwapi.h>
#include <wchar.h>

#include <algorithm>
#include <new>
#include <vector>

#include "EveryoneAccess.h"

namespace Vantor {
namespace internal {
namespace {

constexpr REGSAM kViewMask = KEY_WOW64_64KEY | KEY_WOW64_32KEY;
constexpr REGSAM kDeleteTreeAccess = KEY_READ | KEY_WRITE;  // 0x2001F
// Registry key names have at most 255 characters, so 256 holds any child name with its terminator.
constexpr DWORD kKeyNameCharacters = 256;
constexpr ULONG kGuidCharacters = 64;

using RegDeleteKeyExWFn = LONG(WINAPI*)(HKEY, LPCWSTR, REGSAM, DWORD);

// Looked up once per process, found or not.
RegDeleteKeyExWFn RegDeleteKeyExEntry()
{
    // A function-local static is initialized once even with concurrent callers; GetModuleHandleW
    // does not load the library, it only finds it.
    static const RegDeleteKeyExWFn entry = [] {
        HMODULE advapi = GetModuleHandleW(L"Advapi32.dll");
        return advapi == nullptr ? nullptr
                                 : reinterpret_cast<RegDeleteKeyExWFn>(
                                       reinterpret_cast<void*>(GetProcAddress(advapi, "RegDeleteKeyExW")));
    }();
    return entry;
}

// Characters needed for a value of this many bytes: a trailing odd byte still needs room.
ULONG CharactersFor(ULONG bytes)
{
    // For example 7 bytes give 3 + 1 = 4 characters, and 8 bytes give 4.
    return bytes / sizeof(wchar_t) + bytes % sizeof(wchar_t);
}

ULONG BytesFor(ULONG characters)
{
    // Capacities above MAXDWORD / 2 characters would wrap when doubled, so they are clamped:
    // 0x80000000 characters give 0xFFFFFFFE bytes.
    return characters > MAXDWORD / sizeof(wchar_t) ? MAXDWORD - 1 : characters * static_cast<ULONG>(sizeof(wchar_t));
}

}  // namespace

CRegKeyImpl::~CRegKeyImpl()
{
    Close();
}

LONG CRegKeyImpl::QueryValue(LPCWSTR name, DWORD* type, void* data, ULONG* bytes)
{
    return RegQueryValueExW(m_key, name, nullptr, type, static_cast<BYTE*>(data), bytes);
}

LONG CRegKeyImpl::SetValue(LPCWSTR name, DWORD type, const void* data, ULONG bytes)
{
    // This makes an empty binary value unstorable; the other typed setters always pass at least
    // two bytes.
    if (data == nullptr || bytes == 0)
        return ERROR_INVALID_PARAMETER;
    return RegSetValueExW(m_key, name, 0, type, static_cast<const BYTE*>(data), bytes);
}

LONG CRegKeyImpl::SetGUIDValue(LPCWSTR name, REFGUID value)
{
    wchar_t text[kGuidCharacters] = {};
    // The result is ignored: the braced form needs 39 characters, so a 64-character buffer always
    // fits it.
    StringFromGUID2(value, text, kGuidCharacters);
    return SetStringValue(name, text, REG_SZ);
}

LONG CRegKeyImpl::SetBinaryValue(LPCWSTR name, const void* data, ULONG bytes)
{
    return SetValue(name, REG_BINARY, data, bytes);
}

LONG CRegKeyImpl::SetDWORDValue(LPCWSTR name, DWORD value)
{
    return SetValue(name, REG_DWORD, &value, sizeof(value));
}

LONG CRegKeyImpl::SetQWORDValue(LPCWSTR name, ULONGLONG value)
{
    return SetValue(name, REG_QWORD, &value, sizeof(value));
}

LONG CRegKeyImpl::SetStringValue(LPCWSTR name, LPCWSTR text, DWORD type)
{
    if (text == nullptr)
        return ERROR_INVALID_DATA;
    return SetValue(name, type, text, static_cast<ULONG>((wcslen(text) + 1) * sizeof(wchar_t)));
}

LONG CRegKeyImpl::SetMultiStringValue(LPCWSTR name, LPCWSTR texts)
{
    if (texts == nullptr)
        return ERROR_INVALID_DATA;
    size_t characters = 0;
    // Each pass adds one string with its terminator and steps past it, counting the closing empty
    // string too: "a\0b\0\0" gives 2 + 2 + 1 = 5 characters.
    for (LPCWSTR text = texts;; text += wcslen(text) + 1) {
        characters += wcslen(text) + 1;
        if (*text == L'\0')
            break;
    }
    return SetValue(name, REG_MULTI_SZ, texts, static_cast<ULONG>(characters * sizeof(wchar_t)));
}

LONG CRegKeyImpl::QueryGUIDValue(LPCWSTR name, GUID& value)
{
    value = GUID{};
    wchar_t text[kGuidCharacters] = {};
    ULONG characters = kGuidCharacters;
    const LONG error = QueryStringValue(name, text, &characters);
    if (error != ERROR_SUCCESS)
        return error;
    // CLSIDFromString also accepts ProgID names and looks them up; requiring the opening brace
    // limits this to GUID text.
    if (text[0] != L'{' || FAILED(CLSIDFromString(text, &value))) {
        value = GUID{};
        return ERROR_INVALID_DATA;
    }
    return ERROR_SUCCESS;
}

LONG CRegKeyImpl::QueryBinaryValue(LPCWSTR name, void* data, ULONG* bytes)
{
    if (m_key == nullptr)
        return ERROR_INVALID_PARAMETER;
    DWORD type = REG_NONE;
    const LONG error = QueryValue(name, &type, data, bytes);
    // The type is checked also when the buffer is too small or absent, so a size query on a value
    // of another type fails as well.
    if ((error == ERROR_SUCCESS || error == ERROR_MORE_DATA) && type != REG_BINARY)
        return ERROR_INVALID_DATA;
    return error;
}

// A number stored with another type or another size is not that number: a shorter value
// would leave the rest of the caller's number unset, a longer one would be cut.
LONG CRegKeyImpl::QueryFixedSizeValue(LPCWSTR name, DWORD expectedType, void* value, ULONG size)
{
    if (m_key == nullptr)
        return ERROR_INVALID_PARAMETER;
    DWORD type = REG_NONE;
    ULONG bytes = size;
    // The buffer is exactly the number's size, so a longer stored value comes back as
    // ERROR_MORE_DATA and is reported as invalid data.
    const LONG error = QueryValue(name, &type, value, &bytes);
    if (error == ERROR_MORE_DATA)
        return ERROR_INVALID_DATA;
    if (error != ERROR_SUCCESS)
        return error;
    if (type != expectedType || bytes != size)
        return ERROR_INVALID_DATA;
    return ERROR_SUCCESS;
}

LONG CRegKeyImpl::QueryDWORDValue(LPCWSTR name, DWORD& value)
{
    DWORD read = 0;
    const LONG error = QueryFixedSizeValue(name, REG_DWORD, &read, sizeof(read));
    if (error == ERROR_SUCCESS)
        value = read;
    return error;
}

LONG CRegKeyImpl::QueryQWORDValue(LPCWSTR name, ULONGLONG& value)
{
    ULONGLONG read = 0;
    const LONG error = QueryFixedSizeValue(name, REG_QWORD, &read, sizeof(read));
    if (error == ERROR_SUCCESS)
        value = read;
    return error;
}

LONG CRegKeyImpl::QueryStringValue(LPCWSTR name, std::wstring& value)
{
    ULONG characters = 0;
    // The first call only measures and the second reads into a buffer of that size; if the value
    // grows in between, the second call fails with ERROR_MORE_DATA and value stays unchanged.
    LONG error = QueryStringValue(name, nullptr, &characters);
    if (error != ERROR_SUCCESS)
        return error;
    std::vector<wchar_t> buffer;
    try {
        // An empty stored value measures 0 characters; at least one is needed so the read below
        // can write the terminator instead of failing.
        buffer.resize(std::max<ULONG>(characters, 1));
    } catch (const std::bad_alloc&) {
        return ERROR_OUTOFMEMORY;
    }
    characters = static_cast<ULONG>(buffer.size());
    error = QueryStringValue(name, buffer.data(), &characters);
    if (error != ERROR_SUCCESS)
        return error;
    try {
        // wcsnlen stops at the first terminator and never reads past characters, so text after an
        // embedded null is not kept.
        value.assign(buffer.data(), wcsnlen(buffer.data(), characters));
    } catch (const std::bad_alloc&) {
        return ERROR_OUTOFMEMORY;
    }
    return ERROR_SUCCESS;
}

LONG CRegKeyImpl::QueryStringValue(LPCWSTR name, LPWSTR buffer, ULONG* characters)
{
    if (m_key == nullptr || characters == nullptr)
        return ERROR_INVALID_PARAMETER;
    const ULONG capacity = *characters;
    ULONG bytes = BytesFor(capacity);
    *characters = 0;
    DWORD type = REG_NONE;
    const LONG error = QueryValue(name, &type, buffer, &bytes);
    if (error != ERROR_SUCCESS)
        return error;
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return ERROR_INVALID_DATA;
    // With a null buffer the registry reports the stored size in bytes, converted here to
    // characters with an odd byte rounded up.
    if (buffer == nullptr) {
        *characters = CharactersFor(bytes);
        return ERROR_SUCCESS;
    }
    if (bytes == 0) {
        if (capacity == 0) {  // no room even for the terminator of the empty text
            *characters = 1;
            return ERROR_MORE_DATA;
        }
        buffer[0] = L'\0';
        return ERROR_SUCCESS;
    }
    if (bytes % sizeof(wchar_t) != 0 || buffer[bytes / sizeof(wchar_t) - 1] != L'\0')
        return ERROR_INVALID_DATA;
    *characters = bytes / sizeof(wchar_t);
    return ERROR_SUCCESS;
}

LONG CRegKeyImpl::QueryMultiStringValue(LPCWSTR name, LPWSTR buffer, ULONG* characters)
{
    if (characters == nullptr)
        return ERROR_INVALID_PARAMETER;
    // Buffers under 2 characters are refused before the registry is asked, even when the stored
    // list would fit.
    if (buffer != nullptr && *characters < 2)
        return ERROR_INSUFFICIENT_BUFFER;
    ULONG bytes = BytesFor(*characters);
    *characters = 0;
    DWORD type = REG_NONE;
    const LONG error = QueryValue(name, &type, buffer, &bytes);
    if (error != ERROR_SUCCESS)
        return error;
    if (type != REG_MULTI_SZ)
        return ERROR_INVALID_DATA;
    if (buffer == nullptr) {
        *characters = CharactersFor(bytes);
        return ERROR_SUCCESS;
    }
    const ULONG stored = bytes / sizeof(wchar_t);
    // A list must end in two terminators, as "a\0\0"; a value of a single terminator character is
    // accepted as an empty list.
    if (bytes % sizeof(wchar_t) != 0 || stored < 1 || buffer[stored - 1] != L'\0' ||
        (stored >= 2 && buffer[stored - 2] != L'\0'))
        return ERROR_INVALID_DATA;
    *characters = stored;
    return ERROR_SUCCESS;
}

LONG CRegKeyImpl::GetKeySecurity(SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor, LPDWORD bytes)
{
    if (m_key == nullptr || bytes == nullptr)
        return ERROR_INVALID_PARAMETER;
    return RegGetKeySecurity(m_key, information, descriptor, bytes);
}

LONG CRegKeyImpl::SetKeySecurity(SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor)
{
    if (m_key == nullptr || descriptor == nullptr)
        return ERROR_INVALID_PARAMETER;
    return RegSetKeySecurity(m_key, information, descriptor);
}

LONG CRegKeyImpl::Create(HKEY parent, LPCWSTR subKey, LPWSTR keyClass, DWORD options, REGSAM access,
                         LPSECURITY_ATTRIBUTES securityAttributes, LPDWORD disposition)
{
    HKEY created = nullptr;
    DWORD createdDisposition = 0;
    const LONG error = RegCreateKeyExW(parent, subKey, 0, keyClass, options, access, securityAttributes, &created,
                                       &createdDisposition);
    // disposition is written before the error check, so the caller gets it on failure too, as 0
    // unless the call set it.
    if (disposition != nullptr)
        *disposition = createdDisposition;
    if (error != ERROR_SUCCESS)
        return error;
    // The new key is kept even when closing the old one fails; that close error is then the result
    // although the new key is open.
    const LONG closed = Close();
    m_key = created;
    // The view bits are remembered so later deletes address the same 32- or 64-bit view the key
    // was opened in.
    m_viewBits = access & kViewMask;
    m_deleteOnClose = false;
    return closed;
}

LONG CRegKeyImpl::Open(HKEY parent, LPCWSTR subKey, REGSAM access)
{
    HKEY opened = nullptr;
    const LONG error = RegOpenKeyExW(parent, subKey, 0, access, &opened);
    if (error != ERROR_SUCCESS)
        return error;
    const LONG closed = Close();
    m_key = opened;
    m_viewBits = access & kViewMask;
    m_deleteOnClose = false;
    return closed;
}

LONG CRegKeyImpl::Close()
{
    if (m_key == nullptr) {
        m_viewBits = 0;
        return ERROR_SUCCESS;
    }
    if (m_deleteOnClose) {
        // The delete must run while the handle is still open; its result is ignored, so Close
        // reports only the closing error.
        SHDeleteKeyW(m_key, L"");
        m_deleteOnClose = false;
    }
    const LONG error = RegCloseKey(m_key);
    m_key = nullptr;
    m_viewBits = 0;
    return error;
}

LONG CRegKeyImpl::Flush()
{
    if (m_key == nullptr)
        return ERROR_INVALID_PARAMETER;
    return RegFlushKey(m_key);
}

HKEY CRegKeyImpl::Detach()
{
    HKEY key = m_key;
    m_key = nullptr;
    m_viewBits = 0;
    m_deleteOnClose = false;
    return key;
}

void CRegKeyImpl::Attach(HKEY key)
{
    m_key = key;
    m_viewBits = 0;
    m_deleteOnClose = false;
}

LONG CRegKeyImpl::EnumKey(DWORD index, LPWSTR name, LPDWORD characters, FILETIME* lastWriteTime)
{
    if (m_key == nullptr)
        return ERROR_INVALID_PARAMETER;
    FILETIME ignored = {};
    return RegEnumKeyExW(m_key, index, name, characters, nullptr, nullptr, nullptr,
                         lastWriteTime != nullptr ? lastWriteTime : &ignored);
}

LONG CRegKeyImpl::NotifyChangeKeyValue(BOOL watchSubtree, DWORD filter, HANDLE event, BOOL asynchronous)
{
    if (m_key == nullptr)
        return ERROR_INVALID_PARAMETER;
    return RegNotifyChangeKeyValue(m_key, watchSubtree, filter, event, asynchronous);
}

LONG CRegKeyImpl::DeleteSubKey(LPCWSTR name)
{
    if (m_key == nullptr || name == nullptr)
        return ERROR_INVALID_PARAMETER;
    // RegDeleteKeyExW takes the view bits; when it is not exported, RegDeleteKeyW deletes in the
    // default view.
    if (const RegDeleteKeyExWFn deleteKeyEx = RegDeleteKeyExEntry())
        return deleteKeyEx(m_key, name, m_viewBits, 0);
    return RegDeleteKeyW(m_key, name);
}

LONG CRegKeyImpl::RecurseDeleteKey(LPCWSTR name)
{
    if (m_key == nullptr || name == nullptr)
        return ERROR_INVALID_PARAMETER;
    CRegKeyImpl subKey;
    // The subkey is opened in the same view with enough rights to enumerate its children and
    // delete them.
    LONG error = subKey.Open(m_key, name, m_viewBits | kDeleteTreeAccess);
    if (error != ERROR_SUCCESS)
        return error;
    for (;;) {
        wchar_t child[kKeyNameCharacters] = {};
        DWORD characters = kKeyNameCharacters;
        // Index 0 is asked each time because the child found is deleted before the next pass; the
        // loop ends when enumeration fails, normally with no children left.
        if (subKey.EnumKey(0, child, &characters) != ERROR_SUCCESS)
            break;
        error = subKey.RecurseDeleteKey(child);
        if (error != ERROR_SUCCESS)
            return error;
    }
    subKey.Close();
    return DeleteSubKey(name);
}

LONG CRegKeyImpl::DeleteValue(LPCWSTR name)
{
    if (m_key == nullptr || name == nullptr)
        return ERROR_INVALID_PARAMETER;
    return RegDeleteValueW(m_key, name);
}

LONG CRegKeyImpl::GrantEveryoneAccess(bool recursive)
{
    if (m_key == nullptr)
        return ERROR_INVALID_PARAMETER;
    return GrantEveryoneKeyAccess(m_key, recursive);
}

void CRegKeyImpl::SetDeleteOnClose(bool deleteOnClose)
{
    m_deleteOnClose = deleteOnClose;
}

bool CRegKeyImpl::GetDeleteOnClose() const
{
    return m_deleteOnClose;
}

}  // namespace internal
}  // namespace Vantor
