/*
 * Gives out the DLL's single static class object, whose reference count is fixed, and builds a new
 * store object for each CreateInstance call after refusing aggregation.
 */
#include "ClassFactory.h"

#include "GvsConfigObject.h"

namespace GvsStandIn {

ClassFactory& ClassFactory::Instance()
{
    static ClassFactory factory;
    return factory;
}

STDMETHODIMP ClassFactory::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
        *object = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// Fixed values, because the factory is a function-local static and is never freed.
STDMETHODIMP_(ULONG) ClassFactory::AddRef()
{
    return 2;
}

// Never reaches zero and never deletes, so any number of Release calls is harmless.
STDMETHODIMP_(ULONG) ClassFactory::Release()
{
    return 1;
}

STDMETHODIMP ClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    if (outer != nullptr)
        return CLASS_E_NOAGGREGATION;
    return GvsConfigObject::Create(iid, object);
}

STDMETHODIMP ClassFactory::LockServer(BOOL)
{
    return S_OK;  // the module is pinned: it never unloads anyway
}

}  // namespace GvsStandIn
