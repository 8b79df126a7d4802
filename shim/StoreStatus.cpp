/*
 * Turns store results into pass or fail: a VARIANT status is coerced to a 32-bit integer and
 * tested against kFailureMask together with the HRESULT.
 */
#include "StoreStatus.h"

#include <comdef.h>

namespace StoreStatus {

long FromVariant(const VARIANT& status)
{
    _variant_t integer;
    if (FAILED(VariantChangeType(&integer, const_cast<VARIANT*>(&status), 0, VT_I4)))
        return kFailureMask;
    return V_I4(&integer);
}

bool CallFailed(HRESULT hr, long status)
{
    // S_FALSE counts as a failure. A status of 0x20000 passes, because it has no bit inside the
    // mask.
    return hr != S_OK || (status & kFailureMask) != 0;
}

bool CallFailed(HRESULT hr, const VARIANT& status)
{
    return CallFailed(hr, FromVariant(status));
}

bool ReadFailed(HRESULT hr)
{
    return FAILED(hr);
}

}  // namespace StoreStatus
