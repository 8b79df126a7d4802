/*
 * Reads and writes the store's state in the registry under the component's Store key. Each call
 * opens the key it needs, reads or writes one value and closes it, so nothing is cached between
 * calls. Settings are binary-encoded VARIANTs named by their decimal id. Flags are DWORDs. The
 * administrator password is kept only as a hash, and initialization is marked by the existence of
 * a key. A missing key or value on read counts as "unset", not as an error.
 */
#include "ConfigStore.h"

#include <optional>
#include <vector>

#include "PasswordHash.h"
#include "StoreLayout.h"
#include "common/Enc.h"
#include "common/Registry.h"
#include "common/Unique.h"
#include "common/VariantCodec.h"

namespace GvsStandIn {

using namespace Standins;

namespace {

// Longest registry key name allowed; UserKey checks the encoded user name against it.
constexpr size_t kLongestKeyName = 255;

// Opens Store\<sub> for reading; a missing key is no error and leaves `key` empty.
HRESULT OpenForRead(const std::wstring& path, UniqueRegKey& key)
{
    const LSTATUS status = Registry::Open(path, KEY_READ, key);
    return status == ERROR_FILE_NOT_FOUND ? S_OK : HRESULT_FROM_WIN32(status);
}

// Leaves `text` empty with S_OK when the Admin key or its password value is missing; a value that
// is not text gives ERROR_INVALID_DATA.
HRESULT ReadAdminText(std::optional<std::wstring>& text)
{
    text.reset();
    UniqueRegKey key;
    HRESULT hr = OpenForRead(Registry::ComponentPath(kComponent, std::wstring(Layout::kStore) + L"\\" + Layout::kAdmin),
                             key);
    if (FAILED(hr) || !key)
        return hr;
    Registry::RawValue raw;
    const LSTATUS status = Registry::Query(key.get(), Layout::kPasswordValue, raw);
    if (status == ERROR_FILE_NOT_FOUND)
        return S_OK;
    if (status != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(status);
    text = Registry::AsText(raw);
    return text ? S_OK : HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
}

}  // namespace

// An empty `sub` gives the Store key itself; otherwise Store\<sub> under the component's path.
std::wstring ConfigStore::Path(std::wstring_view sub)
{
    std::wstring path = Layout::kStore;
    if (!sub.empty())
        path.append(L"\\").append(sub);
    return Registry::ComponentPath(kComponent, path);
}

HRESULT ConfigStore::UserKey(BSTR user, std::wstring& key)
{
    // The length is checked after Enc, so a name that grows when encoded can pass the limit even
    // if its raw form is shorter.
    const std::wstring name = Enc(std::wstring_view(user == nullptr ? L"" : user, SysStringLen(user)));
    if (name.size() > kLongestKeyName)
        return E_INVALIDARG;
    key = std::wstring(Layout::kUsers) + L"\\" + name;
    return S_OK;
}

// For example, group 3 gives "<kAgeGroups>\3", and -1 gives "<kAgeGroups>\-1".
std::wstring ConfigStore::AgeGroupKey(long group)
{
    return std::wstring(Layout::kAgeGroups) + L"\\" + std::to_wstring(group);
}

HRESULT ConfigStore::ReadSetting(const std::wstring& key, long id, VARIANT* value)
{
    // Cleared first, so the caller sees VT_EMPTY whenever the read fails or finds nothing.
    VariantInit(value);
    UniqueRegKey opened;
    const HRESULT hr = OpenForRead(Path(key), opened);
    if (FAILED(hr))
        return hr;
    // The value name is the decimal id, so id 7 reads the value "7".
    return ReadVariantValue(opened.get(), std::to_wstring(id).c_str(), value);
}

HRESULT ConfigStore::WriteSetting(const std::wstring& key, long id, const VARIANT& value)
{
    std::vector<BYTE> bytes;
    bool empty = false;
    // Encoding comes first, so an unstorable type fails before any key is created. `empty` means
    // the value is to be removed rather than written.
    HRESULT hr = EncodeVariant(value, bytes, empty);
    if (FAILED(hr))
        return hr;
    UniqueRegKey opened;
    if (empty) {
        hr = OpenForRead(Path(key), opened);  // nothing to delete without the key
        if (FAILED(hr) || !opened)
            return hr;
        // Closed here because Registry::Create reopens the same key for writing.
        opened.reset();
    }
    LSTATUS status = Registry::Create(Path(key), opened);
    if (status != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(status);
    const std::wstring name = std::to_wstring(id);
    status = empty ? RegDeleteValueW(opened.get(), name.c_str()) : Registry::SetBinary(opened.get(), name.c_str(), bytes);
    // Deleting a value that is already gone counts as success.
    return status == ERROR_FILE_NOT_FOUND && empty ? S_OK : HRESULT_FROM_WIN32(status);
}

HRESULT ConfigStore::ReadFlag(const std::wstring& key, const wchar_t* name, bool& set)
{
    set = false;
    UniqueRegKey opened;
    HRESULT hr = OpenForRead(Path(key), opened);
    if (FAILED(hr) || !opened)
        return hr;
    Registry::RawValue raw;
    const LSTATUS status = Registry::Query(opened.get(), name, raw);
    if (status == ERROR_FILE_NOT_FOUND)
        return S_OK;
    if (status != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(status);
    // A value that is not a number reads as 0, so the flag reads as clear.
    set = Registry::AsNumber(raw).value_or(0) != 0;
    return S_OK;
}

HRESULT ConfigStore::WriteFlag(const std::wstring& key, const wchar_t* name, bool set)
{
    UniqueRegKey opened;
    const LSTATUS status = Registry::Create(Path(key), opened);
    if (status != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(status);
    return HRESULT_FROM_WIN32(Registry::SetDword(opened.get(), name, set ? 1 : 0));
}

HRESULT ConfigStore::StorePassword(std::wstring_view password)
{
    std::wstring stored;
    // Only the hash reaches the registry; the plain password is never written.
    HRESULT hr = PasswordHash::Make(password, stored);
    if (FAILED(hr))
        return hr;
    UniqueRegKey key;
    const LSTATUS status = Registry::Create(Path(Layout::kAdmin), key);
    if (status != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(status);
    return HRESULT_FROM_WIN32(Registry::SetText(key.get(), Layout::kPasswordValue, stored));
}

HRESULT ConfigStore::HasPassword(bool& has)
{
    std::optional<std::wstring> stored;
    const HRESULT hr = ReadAdminText(stored);
    // True only when the read succeeded and a password value exists.
    has = SUCCEEDED(hr) && stored.has_value();
    return hr;
}

HRESULT ConfigStore::PasswordMatches(std::wstring_view password, bool& matches)
{
    std::optional<std::wstring> stored;
    const HRESULT hr = ReadAdminText(stored);
    matches = SUCCEEDED(hr) && stored && PasswordHash::Matches(password, *stored);
    return hr;
}

HRESULT ConfigStore::IsInitialized(bool& initialized)
{
    UniqueRegKey key;
    const HRESULT hr = OpenForRead(Path(Layout::kInitialized), key);
    // The existence of the Initialized key alone is the mark; its values are not read here.
    initialized = SUCCEEDED(hr) && static_cast<bool>(key);
    return hr;
}

HRESULT ConfigStore::Initialize()
{
    bool initialized = false;
    HRESULT hr = IsInitialized(initialized);
    // Already initialized: returns without touching the recorded pid or exe.
    if (FAILED(hr) || initialized)
        return hr;
    wchar_t exe[MAX_PATH * 4];
    // If the lookup fails, length is 0 and an empty exe path is recorded.
    const DWORD length = GetModuleFileNameW(nullptr, exe, ARRAYSIZE(exe));
    UniqueRegKey key;
    // Each step runs only if the one before it succeeded, and the first failure becomes the
    // result.
    LSTATUS status = Registry::Create(Path(Layout::kInitialized), key);
    if (status == ERROR_SUCCESS)
        status = Registry::SetDword(key.get(), Layout::kPid, GetCurrentProcessId());
    if (status == ERROR_SUCCESS)
        status = Registry::SetText(key.get(), Layout::kExe, std::wstring_view(exe, length));
    return HRESULT_FROM_WIN32(status);
}

}  // namespace GvsStandIn
