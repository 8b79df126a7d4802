/*
 * Makes property puts and gets through IDispatch. Each call resolves the name with DispIdOf and
 * then calls Invoke, and PutAsPexloDoes picks PUTREF or PUT from the VARIANT's type.
 */
#include "DispatchCalls.h"

namespace ModuleTest {

DISPID DispIdOf(IDispatch* object, const wchar_t* name)
{
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = DISPID_UNKNOWN;
    // Any failure of GetIDsOfNames becomes DISPID_UNKNOWN, so the callers report
    // DISP_E_UNKNOWNNAME whatever the object returned.
    if (FAILED(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id)))
        return DISPID_UNKNOWN;
    return id;
}

HRESULT InvokePut(IDispatch* object, const wchar_t* name, WORD flags, const VARIANT& value)
{
    const DISPID id = DispIdOf(object, name);
    if (id == DISPID_UNKNOWN)
        return DISP_E_UNKNOWNNAME;
    DISPID named = DISPID_PROPERTYPUT;
    // In order: the one argument, its list of names, one argument, one named. A property put needs
    // its argument named DISPID_PROPERTYPUT.
    DISPPARAMS params{const_cast<VARIANT*>(&value), &named, 1, 1};
    return object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, nullptr, nullptr, nullptr);
}

HRESULT PutAsPexloDoes(IDispatch* object, const wchar_t* name, const VARIANT& value)
{
    // VT_ARRAY|VT_I4 or any VT_BYREF type counts, as do plain VT_DISPATCH and VT_UNKNOWN, while
    // VT_BSTR goes straight to PUT.
    const bool byReference = (V_VT(&value) & (VT_ARRAY | VT_BYREF)) != 0 || V_VT(&value) == VT_DISPATCH ||
                             V_VT(&value) == VT_UNKNOWN;
    // Whatever PUTREF fails with, PUT is tried next and only its result is returned.
    if (byReference && SUCCEEDED(InvokePut(object, name, DISPATCH_PROPERTYPUTREF, value)))
        return S_OK;
    return InvokePut(object, name, DISPATCH_PROPERTYPUT, value);
}

HRESULT InvokeGet(IDispatch* object, const wchar_t* name, VARIANT* value)
{
    const DISPID id = DispIdOf(object, name);
    if (id == DISPID_UNKNOWN)
        return DISP_E_UNKNOWNNAME;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    return object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, value, nullptr, nullptr);
}

}  // namespace ModuleTest
