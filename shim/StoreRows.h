#pragma once

#include <windows.h>
#include <comdef.h>

// Reading the row arrays the configuration store answers with (users, category catalogue):
// one-dimensional arrays of VARIANTs, each element a row that is itself such an array.
namespace StoreRows {

// True for a one-dimensional array whose elements are VARIANTs; gives its lower bound and
// element count.
bool VariantVector(SAFEARRAY* array, LONG& lower, ULONG& count);

// A copy of one element. Throws _com_error when it cannot be copied.
_variant_t ElementAt(SAFEARRAY* array, LONG index);

// The row an element holds, with its bounds: false when the element is no plain array of
// VARIANTs (a reference or a single value holds no row).
bool RowOf(const VARIANT& element, SAFEARRAY*& row, LONG& lower, ULONG& count);

}  // namespace StoreRows
