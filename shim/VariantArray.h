#pragma once

#include <windows.h>
#include <comdef.h>

#include <vector>

// The one form every list takes on a result object and in a callback's arguments: a zero-based,
// one-dimensional SAFEARRAY of VARIANTs (VT_ARRAY | VT_VARIANT) holding copies of the items; an
// empty list is VT_EMPTY. Throws _com_error when the array cannot be built.
_variant_t MakeVariantList(const std::vector<_variant_t>& items);
