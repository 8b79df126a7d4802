#pragma once

#include <windows.h>
#include <unknwn.h>

namespace TestSupport {

// An object that implements `Interface` but answers QueryInterface for IUnknown only, and
// counts its references (it is never deleted: tests keep it on the stack). What a server sees
// of an object it cannot use as asked: no automation object, or one that cannot be marshaled.
template <class Interface>
class UnknownOnly : public Interface {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = riid == IID_IUnknown ? static_cast<IUnknown*>(this) : nullptr;
        if (!*ppv)
            return E_NOINTERFACE;
        this->AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++count; }
    STDMETHODIMP_(ULONG) Release() override { return --count; }

    ULONG count = 1;
};

}  // namespace TestSupport
