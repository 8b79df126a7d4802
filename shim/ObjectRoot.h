#pragma once

#include <windows.h>
#include <unknwn.h>

#include "PexloModule.h"

// Identity and lifetime of an apartment-threaded object that can be aggregated.
//
// The non-delegating unknown owns the object's reference count and answers IUnknown itself;
// for every other interface it asks Derived::InterfaceFor(riid). The count is interlocked, so a
// reference taken or dropped on one of the object's task threads is never lost to a race. The
// interfaces' own IUnknown methods go to ControllingUnknown(): the outer object when aggregated,
// else the non-delegating unknown. Each object keeps the module locked while it lives, and its
// final release locks it around the destruction so the library cannot go while members are torn
// down. Derived's destructor must be accessible to CObjectRoot<Derived> and must not be virtual.
template <class Derived>
class CObjectRoot {
public:
    CObjectRoot(const CObjectRoot&) = delete;
    CObjectRoot& operator=(const CObjectRoot&) = delete;

    IUnknown* NonDelegatingUnknown() noexcept { return &m_inner; }

protected:
    explicit CObjectRoot(IUnknown* outer) noexcept : m_inner(*this), m_controlling(outer ? outer : &m_inner)
    {
        PexloModule().Lock();
    }
    ~CObjectRoot() { PexloModule().Unlock(); }

    IUnknown* ControllingUnknown() const noexcept { return m_controlling; }

private:
    class CInnerUnknown final : public IUnknown {
    public:
        explicit CInnerUnknown(CObjectRoot& owner) noexcept : m_owner(owner) {}

        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
        {
            if (!ppv)
                return E_POINTER;
            IUnknown* found = riid == IID_IUnknown ? static_cast<IUnknown*>(this)
                                                   : static_cast<Derived&>(m_owner).InterfaceFor(riid);
            *ppv = found;
            if (!found)
                return E_NOINTERFACE;
            found->AddRef();
            return S_OK;
        }

        STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_refCount)); }

        STDMETHODIMP_(ULONG) Release() override
        {
            const ULONG count = static_cast<ULONG>(InterlockedDecrement(&m_refCount));
            if (count == 0) {
                // Anything the members' destructors do to this object's count stays harmless.
                m_refCount = 1;
                PexloModule().Lock();
                delete static_cast<Derived*>(&m_owner);
                PexloModule().Unlock();
            }
            return count;
        }

    private:
        CObjectRoot& m_owner;
        volatile LONG m_refCount = 0;
    };

    CInnerUnknown m_inner;
    IUnknown* m_controlling;
};

// Creates a Derived object (constructor Derived(IUnknown* outer)) and queries it for riid; the
// object is destroyed again when the query fails. A constructor that throws gives E_OUTOFMEMORY.
template <class Derived>
HRESULT CreateComObject(IUnknown* outer, REFIID riid, void** ppv) noexcept
{
    *ppv = nullptr;
    Derived* object = nullptr;
    try {
        object = new Derived(outer);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    IUnknown* inner = object->NonDelegatingUnknown();
    inner->AddRef();
    const HRESULT hr = inner->QueryInterface(riid, ppv);
    inner->Release();
    return hr;
}
