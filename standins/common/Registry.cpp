/*
 * Helpers for keys and values under HKEY_LOCAL_MACHINE at kRoot, always opened through the 64-bit
 * view so 32-bit and 64-bit processes share one key. Writers store typed values. Query copies any
 * value into a RawValue of type and bytes, and AsText, AsNumber and AsMultiText turn that back
 * into text, numbers or lists. Each converter returns nullopt or an empty list for types it does
 * not take.
 */
#include "common/Registry.h"

#include <cwchar>

namespace Standins::Registry {

std::wstring ComponentPath(std::wstring_view component, std::wstring_view sub)
{
    std::wstring path = kRoot;
    // Empty parts are left out: ("Foo", "Knobs") gives kRoot\Foo\Knobs, ("", "Knobs") gives
    // kRoot\Knobs, and two empty parts give kRoot.
    if (!component.empty())
        path.append(L"\\").append(component);
    if (!sub.empty())
        path.append(L"\\").append(sub);
    return path;
}

LSTATUS Open(const std::wstring& path, REGSAM access, UniqueRegKey& key)
{
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, access | KEY_WOW64_64KEY, key.put());
}

LSTATUS Create(const std::wstring& path, UniqueRegKey& key)
{
    return RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_READ | KEY_WRITE | KEY_WOW64_64KEY, nullptr, key.put(), nullptr);
}

LSTATUS DeleteTree(const std::wstring& path)
{
    UniqueRegKey key;
    LSTATUS status = Open(path, KEY_ALL_ACCESS, key);
    // A key that does not exist needs no deleting, so this counts as success.
    if (status == ERROR_FILE_NOT_FOUND)
        return ERROR_SUCCESS;
    if (status != ERROR_SUCCESS)
        return status;
    // Removes every subkey and value below the key; the key itself is deleted next, after its
    // handle is closed.
    status = RegDeleteTreeW(key.get(), nullptr);
    key.reset();
    if (status != ERROR_SUCCESS)
        return status;
    status = RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), KEY_WOW64_64KEY, 0);
    return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
}

LSTATUS Query(HKEY key, const wchar_t* name, RawValue& value)
{
    DWORD size = 0;
    // The first call only asks for the type and size.
    LSTATUS status = RegQueryValueExW(key, name, nullptr, &value.type, nullptr, &size);
    while (status == ERROR_SUCCESS) {
        value.data.resize(size);
        // An empty value needs no second read.
        if (size == 0)
            return ERROR_SUCCESS;
        DWORD read = size;
        status = RegQueryValueExW(key, name, nullptr, &value.type, value.data.data(), &read);
        if (status == ERROR_SUCCESS) {
            // Trims to what was actually read, which can be less than the size first reported.
            value.data.resize(read);
            return ERROR_SUCCESS;
        }
        if (status == ERROR_MORE_DATA) {  // it grew between the two reads
            // On ERROR_MORE_DATA, `read` holds the size now needed, so the loop resizes and reads
            // again.
            size = read;
            status = ERROR_SUCCESS;
        }
    }
    return status;
}

LSTATUS SetText(HKEY key, const wchar_t* name, std::wstring_view text)
{
    std::wstring copy(text);
    // The size counts the terminating null, which the copy supplies: "ab" is 6 bytes.
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(copy.c_str()),
                          static_cast<DWORD>((copy.size() + 1) * sizeof(wchar_t)));
}

LSTATUS SetDword(HKEY key, const wchar_t* name, DWORD number)
{
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof(number));
}

LSTATUS SetBinary(HKEY key, const wchar_t* name, const std::vector<BYTE>& data)
{
    return RegSetValueExW(key, name, 0, REG_BINARY, data.data(), static_cast<DWORD>(data.size()));
}

LSTATUS SetMultiText(HKEY key, const wchar_t* name, const std::vector<std::wstring>& items)
{
    std::wstring joined;
    for (const std::wstring& item : items)
        joined.append(item).push_back(L'\0');
    // Each item ends in a null and one more null ends the list. {"a","b"} becomes "a\0b\0\0", 5
    // units or 10 bytes; an empty list is a single null.
    joined.push_back(L'\0');
    return RegSetValueExW(key, name, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(joined.data()),
                          static_cast<DWORD>(joined.size() * sizeof(wchar_t)));
}

namespace {

std::wstring UnitsOf(const RawValue& value)
{
    // An odd trailing byte is dropped.
    std::wstring text(value.data.size() / sizeof(wchar_t), L'\0');
    if (!text.empty())
        memcpy(&text[0], value.data.data(), text.size() * sizeof(wchar_t));
    return text;
}

}  // namespace

std::optional<std::wstring> AsText(const RawValue& value)
{
    switch (value.type) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
        std::wstring text = UnitsOf(value);
        // Text stops at the first null, so the stored terminator and anything after it are cut.
        const size_t end = text.find(L'\0');
        if (end != std::wstring::npos)
            text.resize(end);
        return text;
    }
    case REG_DWORD:
    case REG_QWORD:
        if (const auto number = AsNumber(value))
            return std::to_wstring(*number);
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

std::optional<long long> ParseNumber(std::wstring_view text)
{
    std::wstring copy(text);
    const wchar_t* begin = copy.c_str();
    // Leading spaces and tabs are skipped, and an empty or blank text is no number.
    while (*begin == L' ' || *begin == L'\t')
        ++begin;
    if (*begin == L'\0')
        return std::nullopt;
    // Decimal, or hexadecimal after "0x"; a leading zero does not mean octal ("08" is 8).
    const bool hex = begin[0] == L'0' && (begin[1] == L'x' || begin[1] == L'X');
    wchar_t* end = nullptr;
    long long number = 0;
    // Only a leading '-' uses the signed parse, in base 10, so "-0x10" stops at the 'x' and is
    // rejected.
    if (*begin == L'-')
        number = wcstoll(begin, &end, 10);
    else
        number = static_cast<long long>(wcstoull(begin, &end, hex ? 16 : 10));
    while (end != nullptr && (*end == L' ' || *end == L'\t'))
        ++end;
    // Nothing parsed, or anything but trailing spaces and tabs left over, means not a number.
    if (end == begin || end == nullptr || *end != L'\0')
        return std::nullopt;
    return number;
}

std::optional<long long> AsNumber(const RawValue& value)
{
    // Only data of exactly the type's size counts. A DWORD is zero-extended, so 0xFFFFFFFF gives
    // 4294967295, not -1.
    if (value.type == REG_DWORD && value.data.size() == sizeof(DWORD)) {
        DWORD number = 0;
        memcpy(&number, value.data.data(), sizeof(number));
        return static_cast<long long>(number);
    }
    if (value.type == REG_QWORD && value.data.size() == sizeof(ULONGLONG)) {
        long long number = 0;
        // A QWORD is read as signed, so a value with its top bit set comes back negative.
        memcpy(&number, value.data.data(), sizeof(number));
        return number;
    }
    if (value.type == REG_SZ || value.type == REG_EXPAND_SZ) {
        if (const auto text = AsText(value))
            return ParseNumber(*text);
    }
    return std::nullopt;
}

std::vector<std::wstring> AsMultiText(const RawValue& value)
{
    std::vector<std::wstring> items;
    if (value.type != REG_MULTI_SZ)
        return items;
    const std::wstring units = UnitsOf(value);
    size_t start = 0;
    while (start < units.size()) {
        size_t end = units.find(L'\0', start);
        if (end == std::wstring::npos)
            end = units.size();
        // Reading stops at the first empty item, so no item after an empty one is returned.
        if (end == start)
            break;  // the empty item that ends the list
        items.emplace_back(units, start, end - start);
        start = end + 1;
    }
    return items;
}

std::vector<std::wstring> ValueNames(HKEY key)
{
    std::vector<std::wstring> names;
    for (DWORD index = 0;; ++index) {
        // 16384 units is the registry's limit on a value name.
        wchar_t name[16384];
        DWORD length = ARRAYSIZE(name);
        // Any failure, including ERROR_NO_MORE_ITEMS at the end, ends the list.
        if (RegEnumValueW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name, length);
    }
    return names;
}

std::vector<std::wstring> SubkeyNames(HKEY key)
{
    std::vector<std::wstring> names;
    for (DWORD index = 0;; ++index) {
        // 256 units covers the registry's 255-character limit on key names.
        wchar_t name[256];
        DWORD length = ARRAYSIZE(name);
        if (RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name, length);
    }
    return names;
}

}  // namespace Standins::Registry
