/*
 * Hands out receiver objects through one static factory. Each CreateInstance reads the CreateHr
 * knob first, so a configured failure refuses the call before anything is built. Otherwise a new
 * object is queried for the requested interface. Refusals and successes are both journaled with
 * the live object count, and successes also with the shared creation counter.
 */
#include "SinkClassFactory.h"

#include <new>

#include "SinkAbi.h"
#include "common/Counters.h"
#include "common/Journal.h"
#include "common/JsonRecord.h"
#include "common/Knobs.h"
#include "SinkObject.h"
#include "common/inproc/InprocStandIn.h"

namespace AnalyticsSinkStandIn {

HRESULT STDMETHODCALLTYPE SinkClassFactory::QueryInterface(REFIID iid, void** out)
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

HRESULT STDMETHODCALLTYPE SinkClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** out)
{
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    if (outer != nullptr)
        return CLASS_E_NOAGGREGATION;

    // The knob defaults to S_OK; any failure value read there becomes the caller's answer, while
    // success values fall through to normal creation.
    const HRESULT refused = static_cast<HRESULT>(Standins::Knobs(kComponent).NumberOr(L"CreateHr", S_OK));
    if (FAILED(refused)) {
        Standins::JournalAppend(kComponent, L"Create",
                                Standins::JsonRecord().Hresult("hr", refused).Number("live", SinkObject::LiveCount()));
        return refused;
    }

    SinkObject* object = new (std::nothrow) SinkObject();
    if (object == nullptr)
        return E_OUTOFMEMORY;
    const HRESULT hr = object->QueryInterface(iid, out);
    // The object starts with one reference; on a failed query this Release drops it to zero and
    // destroys it, which journals a Destroy.
    object->Release();  // the interface's reference, if any, keeps it
    if (SUCCEEDED(hr)) {
        // A failed query is returned without counting or journaling a creation.
        const DWORD created = Standins::Counters(kComponent).Increment(L"Creations");
        Standins::JournalAppend(kComponent, L"Create",
                                Standins::JsonRecord()
                                    .Hresult("hr", hr)
                                    .Number("created", created)
                                    .Number("live", SinkObject::LiveCount()));
    }
    return hr;
}

SinkClassFactory& SinkClassFactory::Instance()
{
    static SinkClassFactory factory;
    return factory;
}

}  // namespace AnalyticsSinkStandIn

const Standins::InprocStandIn::Description Standins::InprocStandIn::kStandIn = {
    AnalyticsSinkStandIn::kClsidSink,
    L"Analytics sink stand-in",
    AnalyticsSinkStandIn::kComponent,
    []() -> IClassFactory& { return AnalyticsSinkStandIn::SinkClassFactory::Instance(); },
    nullptr,  // no state
};
