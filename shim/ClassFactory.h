#pragma once

#include <windows.h>
#include <unknwn.h>

// The class object of a creatable class. The module keeps one reference to it, which does not
// keep the module loaded; every further reference (clients holding the class object) counts as
// one module lock, taken when the count rises from 1 to 2 and dropped when it falls back.
class CClassFactory final : public IClassFactory {
public:
    // Makes a new object: `outer` is the controlling unknown when aggregated (riid is then
    // IID_IUnknown and the non-delegating unknown is returned).
    using Creator = HRESULT (*)(IUnknown* outer, REFIID riid, void** ppv);

    // A new class object with the one reference its owner keeps.
    static HRESULT Create(Creator creator, IClassFactory** classObject) noexcept;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
    STDMETHODIMP LockServer(BOOL lock) override;

private:
    explicit CClassFactory(Creator creator) noexcept : m_creator(creator) {}
    ~CClassFactory() = default;

    Creator m_creator;
    volatile LONG m_refCount = 0;
};
