#include "SinkClassFactory.h"

#include <new>

#include "SinkJournal.h"
#include "SinkObject.h"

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

    const HRESULT refused = static_cast<HRESULT>(KnobNumber(L"CreateHr").value_or(S_OK));
    if (FAILED(refused)) {
        JournalAppend(L"Create", JournalRecord().Hresult("hr", refused).Number("live", SinkObject::LiveCount()));
        return refused;
    }

    SinkObject* object = new (std::nothrow) SinkObject();
    if (object == nullptr)
        return E_OUTOFMEMORY;
    const HRESULT hr = object->QueryInterface(iid, out);
    object->Release();  // the interface's reference, if any, keeps it
    if (SUCCEEDED(hr)) {
        const DWORD created = IncrementCounter(L"Creations");
        JournalAppend(L"Create", JournalRecord()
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
