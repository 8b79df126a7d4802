/*
 * Checks and reads the store's nested VARIANT arrays. VariantVector validates a one-dimensional
 * VARIANT array and gives its bounds, RowOf applies that check to the array an element holds, and
 * ElementAt copies a single element out.
 */
#include "StoreRows.h"

namespace StoreRows {

bool VariantVector(SAFEARRAY* array, LONG& lower, ULONG& count)
{
    VARTYPE type = VT_EMPTY;
    if (!array || SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetVartype(array, &type)) || type != VT_VARIANT)
        return false;
    lower = array->rgsabound[0].lLbound;
    count = array->rgsabound[0].cElements;
    return true;
}

_variant_t ElementAt(SAFEARRAY* array, LONG index)
{
    _variant_t element;
    const HRESULT hr = SafeArrayGetElement(array, &index, &element);
    if (FAILED(hr))
        _com_issue_error(hr);
    return element;
}

bool RowOf(const VARIANT& element, SAFEARRAY*& row, LONG& lower, ULONG& count)
{
    // The type must be exactly VT_ARRAY|VT_VARIANT, so an element with the VT_BYREF flag fails
    // this test.
    if (V_VT(&element) != (VT_ARRAY | VT_VARIANT) || !V_ARRAY(&element))
        return false;
    row = V_ARRAY(&element);
    return VariantVector(row, lower, count);
}

}  // namespace StoreRows
