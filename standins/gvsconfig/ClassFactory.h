#pragma once

#include <windows.h>

#include <unknwn.h>

namespace GvsStandIn {

// The one class object of the DLL. It lives as long as the (pinned) module, so its
// reference count is only for show; it refuses aggregation.
class ClassFactory final : public IClassFactory {
public:
    static ClassFactory& Instance();

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
    STDMETHODIMP LockServer(BOOL lock) override;

private:
    ClassFactory() = default;
    ~ClassFactory() = default;
};

}  // namespace GvsStandIn
