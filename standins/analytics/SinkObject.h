#pragma once

#include <windows.h>

#include "SinkAbi.h"

namespace AnalyticsSinkStandIn {

// The receiver object: journals every Send with its arguments (null kept apart from empty),
// the calling thread's apartment and the answer, and keeps no BSTR. Knob SendHr sets the
// answer. No virtual destructor: COM sees the vtable.
class SinkObject final : public IAnalyticsSink {
public:
    SinkObject();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE Send(BSTR first, BSTR json, BSTR third) override;

    // Objects alive in this process.
    static long LiveCount();

private:
    ~SinkObject();

    volatile LONG m_references = 1;
};

}  // namespace AnalyticsSinkStandIn
