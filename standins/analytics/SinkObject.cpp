#include "SinkObject.h"

#include <objbase.h>
#include <oleauto.h>

#include <cstring>
#include <string>

#include "common/Journal.h"
#include "common/JsonRecord.h"
#include "common/Knobs.h"

namespace AnalyticsSinkStandIn {

namespace {

volatile LONG g_live = 0;

const char* ApartmentText(APTTYPE type, APTTYPEQUALIFIER qualifier)
{
    switch (type) {
    case APTTYPE_STA: return "sta";
    case APTTYPE_MAINSTA: return "mainsta";
    case APTTYPE_NA: return "na";
    case APTTYPE_MTA: return qualifier == APTTYPEQUALIFIER_IMPLICIT_MTA ? "implicit-mta" : "mta";
    default: return "other";
    }
}

void AddArgument(Standins::JsonRecord& record, const char* name, BSTR value)
{
    const std::string key(name);
    record.Bool(key + "null", value == nullptr);
    const UINT length = value != nullptr ? SysStringLen(value) : 0;
    record.Number(key + "len", length);
    record.Text(key, std::wstring_view(value != nullptr ? value : L"", length));
}

}  // namespace

SinkObject::SinkObject()
{
    InterlockedIncrement(&g_live);
}

SinkObject::~SinkObject()
{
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
    if (left == 0)
        delete this;
    return static_cast<ULONG>(left);
}

HRESULT STDMETHODCALLTYPE SinkObject::Send(BSTR first, BSTR json, BSTR third)
{
    const HRESULT answer = static_cast<HRESULT>(Standins::Knobs(kComponent).NumberOr(L"SendHr", S_OK));
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    const HRESULT apartmentHr = CoGetApartmentType(&type, &qualifier);

    Standins::JsonRecord record;
    AddArgument(record, "a1", first);
    AddArgument(record, "a2", json);
    AddArgument(record, "a3", third);
    const char* apartment = apartmentHr == S_OK ? ApartmentText(type, qualifier) : "none";
    record.Text("apt", std::wstring(apartment, apartment + strlen(apartment)));
    record.Hresult("aptHr", apartmentHr).Hresult("hr", answer);
    Standins::JournalAppend(kComponent, L"Send", record);
    return answer;
}

}  // namespace AnalyticsSinkStandIn
