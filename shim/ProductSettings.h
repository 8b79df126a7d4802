#pragma once

#include <windows.h>

#include <map>
#include <string>

#include "NoCaseLess.h"

// The product's own settings under HKLM "Software\Brevant\GVS\Settings" (native view, read
// only): the affiliate through which the product was distributed, the settings that differ by
// affiliate (each under "Settings\<affiliate>", else under "Settings\default"), and the map of
// web-content category names to the resource strings that name them in reports. A setting of
// the wrong type, a text without its terminator or a text over 260 characters counts as
// missing; no reader reports why it failed.

// The affiliate identifier: "affid", or "default" when that is missing, empty or "0". False,
// with `affId` untouched, only when the Settings key does not open.
bool GetProductAffId(std::wstring& affId);

// A REG_DWORD setting of the affiliate. `affId` caches the identifier: when empty it is read
// first (false when that fails). A null name gives false.
bool GetAffIdDWORDSetting(std::wstring& affId, const wchar_t* valueName, DWORD& value);
// The same for a REG_SZ or REG_EXPAND_SZ (not expanded) setting.
bool GetAffIdStringSetting(std::wstring& affId, const wchar_t* valueName, std::wstring& text);

// One REG_DWORD value of root\keyPath, taken only when it holds exactly four bytes. On failure
// `value` is untouched, so it keeps the caller's default.
bool QueryRegDWORD(HKEY root, const wchar_t* keyPath, const wchar_t* valueName, DWORD& value);
// One REG_SZ or REG_EXPAND_SZ (not expanded) value of at most 260 characters, terminated.
bool QueryRegString(HKEY root, const wchar_t* keyPath, const wchar_t* valueName, std::wstring& text);

// Category name (any letter case) to the identifier of the string resource that names it.
using CategoryStringIds = std::map<std::wstring, LONG, NoCaseLess>;

// Refills the map from "Settings\default\Categories", then lets the affiliate's own
// "Categories" replace and add entries. Only REG_SZ values with a name count; their text is
// read as a signed decimal number (no digits give 0). A null map does nothing.
void LoadCategoryStringIds(CategoryStringIds* ids);
