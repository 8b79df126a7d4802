#pragma once

#include <windows.h>
#include <oaidl.h>

#include <new>

#include "common/Journal.h"
#include "common/JsonRecord.h"
#include "common/Knobs.h"

// What the small in-process COM stand-ins share: their registration under HKLM\Software\Classes
// (ThreadingModel Both), pinning (Wine unloads in-process servers whenever an STA ends), an
// IDispatch that describes nothing, and a class factory that refuses aggregation and answers
// the component's knob CreateHr.
namespace Standins {

// Class key, its InprocServer32 = the module's path, ThreadingModel "Both".
HRESULT RegisterInprocServer(HMODULE module, REFCLSID clsid, const wchar_t* description);
// Removes the class key; a class not registered counts as removed.
HRESULT UnregisterInprocServer(REFCLSID clsid);
// Keeps the module holding `address` loaded for the life of the process.
void PinModuleOf(const void* address);

// IDispatch for interfaces that derive from it but are called through their vtable only.
template <class Interface>
class DispatchStub : public Interface {
public:
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override
    {
        if (count == nullptr)
            return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override
    {
        if (info != nullptr)
            *info = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }
};

// Reference counting and QueryInterface (IUnknown, IDispatch, *Iid) of a stand-in object
// whose interface derives from IDispatch. Objects start with one reference; the last Release
// deletes the most derived object, whose destructor stays private (no virtual destructor: COM
// sees the vtable).
template <class Derived, class Interface, const IID* Iid>
class DispatchObject : public DispatchStub<Interface> {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (out == nullptr)
            return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, *Iid)) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_references)); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const LONG left = InterlockedDecrement(&m_references);
        if (left == 0)
            delete static_cast<Derived*>(this);
        return static_cast<ULONG>(left);
    }

private:
    volatile LONG m_references = 1;
};

// Makes `Object`s (default-constructible, created with one reference). Every creation and
// refusal is journaled under `Object::kComponent`. One static instance per stand-in; the
// module is pinned, so it needs no reference count.
template <class Object>
class ObjectFactory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (out == nullptr)
            return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
            *out = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override
    {
        if (out == nullptr)
            return E_POINTER;
        *out = nullptr;
        if (outer != nullptr)
            return CLASS_E_NOAGGREGATION;
        HRESULT hr = static_cast<HRESULT>(Knobs(Object::kComponent).NumberOr(L"CreateHr", S_OK));
        if (SUCCEEDED(hr)) {
            Object* object = new (std::nothrow) Object();
            if (object == nullptr)
                return E_OUTOFMEMORY;
            hr = object->QueryInterface(iid, out);
            object->Release();  // the interface's reference, if any, keeps it
        }
        JournalAppend(Object::kComponent, L"Create", JsonRecord().Hresult("hr", hr));
        return hr;
    }

    static ObjectFactory& Instance()
    {
        static ObjectFactory factory;
        return factory;
    }
};

}  // namespace Standins
