#include "ProductSettings.h"

#include <cwchar>
#include <vector>

#include "RegistryEnum.h"
#include "UniqueHandle.h"

namespace {

constexpr wchar_t kSettingsKey[] = L"Software\\Brevant\\GVS\\Settings";
constexpr wchar_t kDefaultAffId[] = L"default";
constexpr wchar_t kCategoriesKey[] = L"Categories";
constexpr DWORD kStringBytes = 522;  // 260 characters and the terminator

std::wstring AffiliateKey(const std::wstring& affId)
{
    return std::wstring(kSettingsKey) + L"\\" + affId;
}

// A string value read into a zeroed buffer of kStringBytes: empty data is the empty text,
// anything else must have an even byte count and end with a terminator.
bool ReadStringValue(HKEY key, const wchar_t* valueName, std::wstring& text)
{
    wchar_t buffer[kStringBytes / sizeof(wchar_t)] = {};
    DWORD type = 0;
    DWORD bytes = kStringBytes;
    if (RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes) != ERROR_SUCCESS)
        return false;
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return false;
    if (bytes == 0) {
        text.clear();
        return true;
    }
    if (bytes % sizeof(wchar_t) != 0 || buffer[bytes / sizeof(wchar_t) - 1] != L'\0')
        return false;
    text = buffer;
    return true;
}

// Reads the setting under the affiliate's key, then under "default" when that fails.
template <typename Read>
bool ReadAffiliateSetting(std::wstring& affId, const wchar_t* valueName, Read&& read)
{
    if (valueName == nullptr)
        return false;
    if (affId.empty() && !GetProductAffId(affId))
        return false;
    if (read(AffiliateKey(affId)))
        return true;
    return read(AffiliateKey(kDefaultAffId));
}

void LoadCategoryStringIdsOfKey(const std::wstring& affId, CategoryStringIds& ids)
{
    const std::wstring path = AffiliateKey(affId) + L"\\" + kCategoriesKey;
    std::vector<RegistryValue> values;
    EnumRegistryValues(HKEY_LOCAL_MACHINE, path.c_str(), &values);
    for (const RegistryValue& value : values) {
        if (value.type != REG_SZ || value.name.empty())
            continue;
        // The map keeps the first spelling of a name and takes the newest id.
        ids[value.name] = static_cast<LONG>(std::wcstol(value.text.c_str(), nullptr, 10));
    }
}

}  // namespace

bool GetProductAffId(std::wstring& affId)
{
    Vantor::UniqueRegKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_READ, key.put()) != ERROR_SUCCESS)
        return false;
    std::wstring read;
    if (ReadStringValue(key.get(), L"affid", read))
        affId = read;
    if (affId.empty() || affId == L"0")
        affId = kDefaultAffId;
    return true;
}

bool QueryRegDWORD(HKEY root, const wchar_t* keyPath, const wchar_t* valueName, DWORD& value)
{
    Vantor::UniqueRegKey key;
    if (RegOpenKeyExW(root, keyPath, 0, KEY_READ, key.put()) != ERROR_SUCCESS)
        return false;
    // Read apart from the caller's value: a value of another type or a shorter number would
    // otherwise leave some of its bytes in it.
    DWORD read = 0;
    DWORD type = 0;
    DWORD bytes = sizeof(read);
    if (RegQueryValueExW(key.get(), valueName, nullptr, &type, reinterpret_cast<BYTE*>(&read), &bytes) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || bytes != sizeof(read))
        return false;
    value = read;
    return true;
}

bool QueryRegString(HKEY root, const wchar_t* keyPath, const wchar_t* valueName, std::wstring& text)
{
    Vantor::UniqueRegKey key;
    if (RegOpenKeyExW(root, keyPath, 0, KEY_READ, key.put()) != ERROR_SUCCESS)
        return false;
    return ReadStringValue(key.get(), valueName, text);
}

bool GetAffIdDWORDSetting(std::wstring& affId, const wchar_t* valueName, DWORD& value)
{
    return ReadAffiliateSetting(affId, valueName, [&](const std::wstring& path) {
        return QueryRegDWORD(HKEY_LOCAL_MACHINE, path.c_str(), valueName, value);
    });
}

bool GetAffIdStringSetting(std::wstring& affId, const wchar_t* valueName, std::wstring& text)
{
    return ReadAffiliateSetting(affId, valueName, [&](const std::wstring& path) {
        return QueryRegString(HKEY_LOCAL_MACHINE, path.c_str(), valueName, text);
    });
}

void LoadCategoryStringIds(CategoryStringIds* ids)
{
    if (ids == nullptr)
        return;
    ids->clear();
    LoadCategoryStringIdsOfKey(kDefaultAffId, *ids);
    std::wstring affId;
    if (GetProductAffId(affId))
        LoadCategoryStringIdsOfKey(affId, *ids);
}
