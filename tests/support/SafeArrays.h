#pragma once

#include <windows.h>
#include <comdef.h>

#include <string>
#include <vector>

namespace TestSupport {

// A VT_BSTR of `length` characters, NULs included.
_variant_t CountedText(const wchar_t* text, UINT length);

// A VT_ARRAY|VT_VARIANT holding a one-dimensional copy of `items`, zero-based unless another
// lower bound is given.
_variant_t MakeVariantArray(const std::vector<_variant_t>& items, LONG lowerBound = 0);

// A zero-based VT_ARRAY|VT_VARIANT of rows, each itself such an array (the store's row shape).
_variant_t MakeRows(const std::vector<std::vector<_variant_t>>& rows);

// The elements of a one-dimensional VT_ARRAY|VT_VARIANT (by reference too), in index order.
// Anything else adds a test failure and gives an empty list.
std::vector<_variant_t> ReadVariantArray(const VARIANT& value);

// The elements as texts (each converted to VT_BSTR).
std::vector<std::wstring> ReadStringArray(const VARIANT& value);

}  // namespace TestSupport
