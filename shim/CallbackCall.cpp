/*
 * Looks up a dispatch method by name and invokes it with the arguments reversed into DISPPARAMS
 * order. NotifyCallback wraps that call and logs any answer other than S_OK.
 */
#include "CallbackCall.h"

#include "Logging.h"

HRESULT CallCallbackByName(IDispatch* callback, const wchar_t* name, const std::vector<_variant_t>& arguments)
{
    if (!callback)
        return E_POINTER;
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    HRESULT hr = callback->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr))
        return hr;
    // DISPPARAMS hold the arguments last first; the VARIANTs stay owned by `arguments`.
    std::vector<VARIANT> reversed(arguments.rbegin(), arguments.rend());
    // There are no named arguments, so a method taking [a, b] receives rgvarg {b, a} with cArgs 2.
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    return callback->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
}

HRESULT NotifyCallback(IDispatch* callback, const wchar_t* function, const wchar_t* name,
                       const std::vector<_variant_t>& arguments)
{
    const HRESULT hr = CallCallbackByName(callback, name, arguments);
    // Success codes other than S_OK, such as S_FALSE, are logged as well.
    if (hr != S_OK)
        VLOG(4, L"BvParentalControls", function, L"%ls Error invoking \"%ls\" (0x%08X)", function, name,
             static_cast<unsigned>(hr));
    return hr;
}
