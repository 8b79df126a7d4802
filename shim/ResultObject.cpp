/*
 * Wraps a caller's automation object so that results can be written onto it as named properties
 * and a flag can be read back. FromVariant pulls the IDispatch out of a VARIANT, and every later
 * put or get depends on it. Each put or get resolves the name to a DISPID with GetIDsOfNames, then
 * calls IDispatch::Invoke with the user-default locale. Put tries PUTREF before PUT for object,
 * array and reference values. PutList and PutArray wrap a collection into a VARIANT and then go
 * through Put.
 */
#include "ResultObject.h"

#include "VariantArray.h"

namespace {

// The locale every lookup and call on a result object uses (the user default).
constexpr LCID kResultObjectLcid = LOCALE_USER_DEFAULT;

bool NeedsPutRef(VARTYPE type)
{
    const VARTYPE base = type & VT_TYPEMASK;
    // Object and interface values are matched by base type, and any array or by-reference value is
    // matched whatever its element type: VT_ARRAY|VT_VARIANT answers true, VT_BSTR false.
    return base == VT_DISPATCH || base == VT_UNKNOWN || (type & (VT_ARRAY | VT_BYREF)) != 0;
}

// The automation object a VARIANT holds, or null.
IDispatchPtr DispatchFrom(const VARIANT& holder)
{
    switch (V_VT(&holder)) {
    case VT_DISPATCH:
        return IDispatchPtr(V_DISPATCH(&holder));
    case VT_DISPATCH | VT_BYREF:
        return V_DISPATCHREF(&holder) ? IDispatchPtr(*V_DISPATCHREF(&holder)) : IDispatchPtr();
    case VT_UNKNOWN:
        // Building an IDispatchPtr from an IUnknown queries it for IDispatch, so an interface that
        // does not answer yields null.
        return V_UNKNOWN(&holder) ? IDispatchPtr(V_UNKNOWN(&holder)) : IDispatchPtr();
    case VT_UNKNOWN | VT_BYREF:
        return V_UNKNOWNREF(&holder) && *V_UNKNOWNREF(&holder) ? IDispatchPtr(*V_UNKNOWNREF(&holder)) : IDispatchPtr();
    case VT_VARIANT | VT_BYREF: {
        const VARIANT* inner = V_VARIANTREF(&holder);
        // A reference to a reference is not a valid VARIANT; do not follow it.
        if (!inner || (V_VT(inner) & VT_BYREF) != 0)
            return IDispatchPtr();
        // Only one level is followed, because an inner VARIANT carrying VT_BYREF was refused just
        // above.
        return DispatchFrom(*inner);
    }
    default:
        return IDispatchPtr();
    }
}

}  // namespace

HRESULT CResultObject::FromVariant(const VARIANT& holder, CResultObject& result)
{
    IDispatchPtr dispatch = DispatchFrom(holder);
    if (!dispatch)
        return E_INVALIDARG;
    result.m_dispatch = dispatch;
    return S_OK;
}

bool CResultObject::DispIdOf(const wchar_t* name, DISPID& id) const
{
    if (!m_dispatch)
        return false;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    return SUCCEEDED(m_dispatch->GetIDsOfNames(IID_NULL, names, 1, kResultObjectLcid, &id));
}

HRESULT CResultObject::Invoke(DISPID id, WORD flags, const VARIANT& value) const
{
    DISPID namedPut = DISPID_PROPERTYPUT;
    // A property put requires its single argument to be named DISPID_PROPERTYPUT; the caller's
    // VARIANT is passed in place.
    DISPPARAMS params{const_cast<VARIANT*>(&value), &namedPut, 1, 1};
    return m_dispatch->Invoke(id, IID_NULL, kResultObjectLcid, flags, &params, nullptr, nullptr, nullptr);
}

void CResultObject::Put(const wchar_t* name, const VARIANT& value) const
{
    DISPID id = DISPID_UNKNOWN;
    if (!DispIdOf(name, id))
        return;
    // When PUTREF fails for an object value, control falls through to a plain PUT, and that second
    // result is dropped.
    if (NeedsPutRef(V_VT(&value)) && SUCCEEDED(Invoke(id, DISPATCH_PROPERTYPUTREF, value)))
        return;
    Invoke(id, DISPATCH_PROPERTYPUT, value);
}

void CResultObject::PutList(const wchar_t* name, const std::vector<_variant_t>& items) const
{
    Put(name, MakeVariantList(items));
}

void CResultObject::PutArray(const wchar_t* name, SAFEARRAY* items) const
{
    if (!items) {
        Put(name, _variant_t());
        return;
    }
    SAFEARRAY* copy = nullptr;
    const HRESULT hr = SafeArrayCopy(items, &copy);
    if (FAILED(hr))
        _com_issue_error(hr);
    // holder takes the copy, and its destructor clears it after the put, so the caller keeps and
    // frees items.
    _variant_t holder;
    V_VT(&holder) = VT_ARRAY | VT_VARIANT;
    V_ARRAY(&holder) = copy;
    Put(name, holder);
}

bool CResultObject::GetFlag(const wchar_t* name) const
{
    DISPID id = DISPID_UNKNOWN;
    if (!DispIdOf(name, id))
        return false;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    _variant_t answer;
    if (FAILED(m_dispatch->Invoke(id, IID_NULL, kResultObjectLcid, DISPATCH_PROPERTYGET, &none, &answer, nullptr,
                                  nullptr)))
        return false;
    // The conversion is done in place: an I4 of 0 reads false and an I4 of 5 reads true, while a
    // value that will not convert reads false.
    if (FAILED(VariantChangeType(&answer, &answer, 0, VT_BOOL)))
        return false;
    return V_BOOL(&answer) != VARIANT_FALSE;
}
