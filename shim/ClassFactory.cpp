/*
 * The class object. Create hands out the owner's single reference, and CreateInstance delegates to
 * the creator. Each rise of the count from 1 to 2 takes one module lock, and each fall back to 1
 * drops it.
 */
#include "ClassFactory.h"

#include <new>

#include "PexloModule.h"

HRESULT CClassFactory::Create(Creator creator, IClassFactory** classObject) noexcept
{
    *classObject = nullptr;
    CClassFactory* factory = new (std::nothrow) CClassFactory(creator);
    if (!factory)
        return E_OUTOFMEMORY;
    // The count goes from 0 to 1 here, below the lock threshold, so the owner's reference does not
    // lock the module.
    factory->AddRef();
    *classObject = factory;
    return S_OK;
}

STDMETHODIMP CClassFactory::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IClassFactory)
        return E_NOINTERFACE;
    *ppv = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CClassFactory::AddRef()
{
    const LONG count = InterlockedIncrement(&m_refCount);
    // Example: the owner holds 1; a client's AddRef makes 2 and locks; the client's Release back
    // to 1 unlocks. Counts of 3 or more add no further lock.
    if (count == 2)
        PexloModule().Lock();
    return static_cast<ULONG>(count);
}

STDMETHODIMP_(ULONG) CClassFactory::Release()
{
    const LONG count = InterlockedDecrement(&m_refCount);
    if (count == 0)
        delete this;
    else if (count == 1)
        PexloModule().Unlock();
    return static_cast<ULONG>(count);
}

STDMETHODIMP CClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (outer && riid != IID_IUnknown)
        return CLASS_E_NOAGGREGATION;
    return m_creator(outer, riid, ppv);
}

STDMETHODIMP CClassFactory::LockServer(BOOL lock)
{
    if (lock)
        PexloModule().Lock();
    else
        PexloModule().Unlock();
    return S_OK;
}
