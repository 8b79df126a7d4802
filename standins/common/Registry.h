#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Unique.h"

// Small helpers over HKLM\SOFTWARE\PexloStandins, always in the 64-bit view.
namespace Standins::Registry {

constexpr wchar_t kRoot[] = L"SOFTWARE\\PexloStandins";

// "SOFTWARE\PexloStandins\<component>[\<sub>]".
std::wstring ComponentPath(std::wstring_view component, std::wstring_view sub = {});

LSTATUS Open(const std::wstring& path, REGSAM access, UniqueRegKey& key);
LSTATUS Create(const std::wstring& path, UniqueRegKey& key);
// A key that does not exist counts as deleted.
LSTATUS DeleteTree(const std::wstring& path);

struct RawValue {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// ERROR_FILE_NOT_FOUND when the value does not exist.
LSTATUS Query(HKEY key, const wchar_t* name, RawValue& value);

LSTATUS SetText(HKEY key, const wchar_t* name, std::wstring_view text);
LSTATUS SetDword(HKEY key, const wchar_t* name, DWORD number);
LSTATUS SetBinary(HKEY key, const wchar_t* name, const std::vector<BYTE>& data);
LSTATUS SetMultiText(HKEY key, const wchar_t* name, const std::vector<std::wstring>& items);

// REG_SZ / REG_EXPAND_SZ (not expanded) as text, numbers as decimal text.
std::optional<std::wstring> AsText(const RawValue& value);
// REG_DWORD, REG_QWORD, or text holding a number (decimal, 0x hex, or negative decimal;
// a leading zero is still decimal).
std::optional<long long> AsNumber(const RawValue& value);
std::vector<std::wstring> AsMultiText(const RawValue& value);
std::optional<long long> ParseNumber(std::wstring_view text);

// Value names of a key, in enumeration order.
std::vector<std::wstring> ValueNames(HKEY key);
// Subkey names of a key, in enumeration order.
std::vector<std::wstring> SubkeyNames(HKEY key);

}  // namespace Standins::Registry
