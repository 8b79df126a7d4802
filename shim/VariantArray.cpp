/*
 * Builds a zero-based SAFEARRAY of VARIANT copies and returns it inside a _variant_t.
 */
#include "VariantArray.h"

_variant_t MakeVariantList(const std::vector<_variant_t>& items)
{
    _variant_t holder;
    if (items.empty())
        return holder;
    SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(items.size()));
    if (!array)
        _com_issue_error(E_OUTOFMEMORY);
    // The holder owns the array before any element is copied, so a throw during filling frees the
    // array along with the holder.
    V_VT(&holder) = VT_ARRAY | VT_VARIANT;
    V_ARRAY(&holder) = array;
    for (LONG index = 0; index < static_cast<LONG>(items.size()); ++index) {
        const HRESULT hr = SafeArrayPutElement(array, &index, const_cast<_variant_t*>(&items[index]));
        if (FAILED(hr))
            _com_issue_error(hr);
    }
    return holder;
}
