#pragma once

#include <windows.h>
#include <unknwn.h>

// A class object for the configuration store that cannot make one, registered in the calling
// apartment for as long as it lives: Pexlo's objects created there find no store, as when none
// is installed, and nothing touches the store installed in the prefix (whose state other tests
// own).
class UnavailableStore final : public IClassFactory {
public:
    UnavailableStore();
    ~UnavailableStore();
    UnavailableStore(const UnavailableStore&) = delete;
    UnavailableStore& operator=(const UnavailableStore&) = delete;

    // The one registered by the test executable's main(), or null.
    static UnavailableStore* Current();

    // How often an object tried to create a store.
    int Attempts() const { return m_attempts; }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }

private:
    DWORD m_cookie = 0;
    int m_attempts = 0;
};
