/*
 * Implements the receiver, a reference-counted object whose Send journals its three string
 * arguments, the calling apartment and the answer. A process-wide count of live objects rises on
 * construction and is recorded as each object dies.
 */
#include "SinkObject.h"

#include <objbase.h>
#include <oleauto.h>

#include "common/CallFields.h"
#include "common/Journal.h"
#include "common/JsonRecord.h"
#include "common/Knobs.h"

namespace AnalyticsSinkStandIn {

namespace {

volatile LONG g_live = 0;

}  // namespace

SinkObject::SinkObject()
{
    InterlockedIncrement(&g_live);
}

SinkObject::~SinkObject()
{
    // The count after this object leaves is what the Destroy record shows.
    const LONG live = InterlockedDecrement(&g_live);
    Standins::JournalAppend(kComponent, L"Destroy", Standins::JsonRecord().Number("live", live));
}

long SinkObject::LiveCount()
{
    return g_live;
}

HRESULT STDMETHODCALLTYPE SinkObject::QueryInterface(REFIID iid, void** out)
{
    if (out == nullptr)
        return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, kIidSink)) {
        *out = static_cast<IAnalyticsSink*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE SinkObject::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&m_references));
}

ULONG STDMETHODCALLTYPE SinkObject::Release()
{
    const LONG left = InterlockedDecrement(&m_references);
    // Only Release deletes, as the destructor is private; the object starts at one reference owned
    // by its creator.
    if (left == 0)
        delete this;
    return static_cast<ULONG>(left);
}

HRESULT STDMETHODCALLTYPE SinkObject::Send(BSTR first, BSTR json, BSTR third)
{
    // Read on every call, so changing SendHr affects the next Send without restarting anything.
    const HRESULT answer = static_cast<HRESULT>(Standins::Knobs(kComponent).NumberOr(L"SendHr", S_OK));
    Standins::JsonRecord record;
    Standins::AddBstrField(record, "a1", first);
    Standins::AddBstrField(record, "a2", json);
    Standins::AddBstrField(record, "a3", third);
    Standins::AddApartmentFields(record);
    record.Hresult("hr", answer);
    Standins::JournalAppend(kComponent, L"Send", record);
    return answer;
}

}  // namespace AnalyticsSinkStandIn
