#pragma once

#include <windows.h>
#include <oaidl.h>

namespace Vantor {

// The IUnknown of an automation object whose IDispatch is the standard dispatch object that
// OLE Automation builds over it from type information (CreateStdDispatch). The derived class
// `T` lays its property methods out from slot 4 on, as its type information says; slot 3
// destroys the object. COM and the type information see this vtable, so there is no virtual
// destructor (GCC would give it two slots): Release destroys through slot 3.
template <typename T>
class CStdDispatchImpl : public IUnknown {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (out == nullptr)
            return E_INVALIDARG;
        if (IsEqualIID(iid, IID_IUnknown)) {
            *out = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        if (IsEqualIID(iid, IID_IDispatch) && m_innerDispatch != nullptr)
            return m_innerDispatch->QueryInterface(iid, out);
        *out = nullptr;
        return E_NOINTERFACE;
    }

    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_refCount)); }

    STDMETHODIMP_(ULONG) Release() override
    {
        const LONG remaining = InterlockedDecrement(&m_refCount);
        if (remaining == 0)
            destroy();
        return static_cast<ULONG>(remaining);
    }

    // Slot 3: deletes the object.
    virtual void STDMETHODCALLTYPE destroy() = 0;

protected:
    CStdDispatchImpl() = default;
    ~CStdDispatchImpl()
    {
        if (m_innerDispatch != nullptr)
            m_innerDispatch->Release();
    }
    CStdDispatchImpl(const CStdDispatchImpl&) = delete;
    CStdDispatchImpl& operator=(const CStdDispatchImpl&) = delete;

    // Builds the standard dispatch object over this object, which is both its outer object
    // and its server; `typeInfo` describes the dispatch interface.
    HRESULT createInnerDispatch(ITypeInfo* typeInfo)
    {
        return ::CreateStdDispatch(static_cast<IUnknown*>(this), static_cast<T*>(this), typeInfo, &m_innerDispatch);
    }

private:
    volatile LONG m_refCount = 0;
    IUnknown* m_innerDispatch = nullptr;
};

}  // namespace Vantor
