#pragma once

#include <windows.h>
#include <unknwn.h>

namespace AnalyticsSinkStandIn {

// Makes receiver objects. Knob CreateHr (a failure code) refuses creation; every creation
// and refusal is journaled with the process-wide creation count and the live objects.
// One static instance; the module is pinned, so it needs no reference count.
class SinkClassFactory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

    static SinkClassFactory& Instance();
};

}  // namespace AnalyticsSinkStandIn
