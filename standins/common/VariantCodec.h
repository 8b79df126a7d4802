#pragma once

#include <windows.h>

#include <oleauto.h>

#include <vector>

// The stored form of a VARIANT, after VariantCopyInd: a little-endian u16 vt, then
//   VT_NULL  nothing,   VT_I2 2 bytes,   VT_I4 4 bytes,   VT_BOOL the 2 raw bytes (1 stays 1),
//   VT_BSTR  the exact UTF-16LE units (a null BSTR is ""; "" is kept apart from no value).
// VT_EMPTY means "no value"; every other type is DISP_E_BADVARTYPE.
namespace Standins {

// `empty` is set when the value is VT_EMPTY (then `bytes` is left empty).
HRESULT EncodeVariant(const VARIANT& value, std::vector<BYTE>& bytes, bool& empty);
// `value` is an out VARIANT: it is initialised, never cleared. Malformed data gives
// HRESULT_FROM_WIN32(ERROR_INVALID_DATA).
HRESULT DecodeVariant(const BYTE* data, size_t size, VARIANT* value);

// A REG_BINARY value in the stored form; VT_EMPTY deletes the value.
HRESULT WriteVariantValue(HKEY key, const wchar_t* name, const VARIANT& value);
// A missing value (or key, when `key` is null) reads as VT_EMPTY with S_OK; a value of
// another registry type is malformed.
HRESULT ReadVariantValue(HKEY key, const wchar_t* name, VARIANT* value);

}  // namespace Standins
