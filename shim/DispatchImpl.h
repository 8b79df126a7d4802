#pragma once

#include <windows.h>
#include <oaidl.h>

#include "TypeInfoHolder.h"

// IDispatch of a dual interface served from its type information: one type description, names
// mapped and calls made through it. The class that derives from this provides IUnknown.
template <class Interface, const IID* InterfaceId>
class CDispatchImpl : public Interface {
public:
    STDMETHODIMP GetTypeInfoCount(UINT* count) override
    {
        if (!count)
            return E_POINTER;
        *count = 1;
        return S_OK;
    }

    STDMETHODIMP GetTypeInfo(UINT index, LCID, ITypeInfo** info) override
    {
        if (!info)
            return E_POINTER;
        *info = nullptr;
        if (index != 0)
            return DISP_E_BADINDEX;
        return m_typeInfo.GetTypeInfo(info);
    }

    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override
    {
        if (!names || !ids)
            return E_POINTER;
        return m_typeInfo.GetIDsOfNames(names, count, ids);
    }

    STDMETHODIMP Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* exception, UINT* argumentError) override
    {
        if (riid != IID_NULL)
            return DISP_E_UNKNOWNINTERFACE;
        return m_typeInfo.Invoke(static_cast<Interface*>(this), id, flags, params, result, exception,
                                 argumentError);
    }

protected:
    CDispatchImpl() noexcept : m_typeInfo(*InterfaceId) {}
    ~CDispatchImpl() = default;

private:
    CTypeInfoHolder m_typeInfo;
};
