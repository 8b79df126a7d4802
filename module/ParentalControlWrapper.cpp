/*
 * Forwards the two status queries to the parental-control object that CreateInstance made,
 * answering E_UNEXPECTED while no object is held.
 */
#include "ParentalControlWrapper.h"

namespace Halden {

HRESULT ParentalControlWrapper::CreateInstance()
{
    // Dropping any object from an earlier call means a failed creation leaves nothing for the
    // queries to use.
    parentalControls = nullptr;
    return ::CoCreateInstance(kClsidBvParentalControls, nullptr, CLSCTX_ALL, __uuidof(IBvParentalControls),
                              reinterpret_cast<void**>(&parentalControls));
}

HRESULT ParentalControlWrapper::GetConfigurationStatus(VARIANT dispatch, LONG* result)
{
    if (!parentalControls)
        return E_UNEXPECTED;
    return parentalControls->GetConfigurationStatus(dispatch, result);
}

HRESULT ParentalControlWrapper::GetUsers(VARIANT dispatch, LONG* result)
{
    if (!parentalControls)
        return E_UNEXPECTED;
    return parentalControls->GetUsers(dispatch, result);
}

}  // namespace Halden
