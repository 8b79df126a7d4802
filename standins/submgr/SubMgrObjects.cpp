#include "SubMgrObjects.h"

#include <oleauto.h>

#include <new>
#include <string>

#include "common/CallFields.h"
#include "common/Journal.h"
#include "common/JsonRecord.h"
#include "common/Knobs.h"
#include "common/Registry.h"
#include "common/Unique.h"
#include "common/inproc/InprocStandIn.h"

namespace SubMgrStandIn {
namespace {

// Builds a fresh Knobs on each use, so a changed knob applies from the next call on.
Standins::Knobs KnobsOf()
{
    return Standins::Knobs(kComponent);
}

// A result code as the caller's VARIANT: VT_I4, or VT_BSTR of the number with ResultAsBstr.
void PutResult(VARIANT* result, LONG code)
{
    // The caller's VARIANT is overwritten without being cleared. With ResultAsBstr 1, code 7000
    // becomes the BSTR "7000".
    VariantInit(result);
    if (KnobsOf().NumberOr(L"ResultAsBstr", 0) == 1) {
        V_VT(result) = VT_BSTR;
        V_BSTR(result) = SysAllocString(std::to_wstring(code).c_str());
    } else {
        V_VT(result) = VT_I4;
        V_I4(result) = code;
    }
}

// The stored property, as a VARIANT; false when there is none.
bool ReadProperty(BSTR name, VARIANT* value)
{
    Standins::UniqueRegKey key;
    // A null name or a missing Properties key counts as no property.
    if (name == nullptr ||
        Standins::Registry::Open(Standins::Registry::ComponentPath(kComponent, kProperties), KEY_READ, key) !=
            ERROR_SUCCESS)
        return false;
    Standins::Registry::RawValue raw;
    if (Standins::Registry::Query(key.get(), name, raw) != ERROR_SUCCESS)
        return false;
    if (raw.type == REG_DWORD) {
        const auto number = Standins::Registry::AsNumber(raw);
        V_VT(value) = VT_I4;
        // A REG_DWORD that AsNumber cannot read is reported as 0.
        V_I4(value) = static_cast<LONG>(number.value_or(0));
        return true;
    }
    const auto text = Standins::Registry::AsText(raw);
    // Types that are neither DWORD nor text are treated as absent, and value keeps the VT_EMPTY
    // the caller set.
    if (!text)
        return false;
    V_VT(value) = VT_BSTR;
    V_BSTR(value) = SysAllocStringLen(text->data(), static_cast<UINT>(text->size()));
    return true;
}

}  // namespace

HRESULT STDMETHODCALLTYPE SubMgrObject::Reserved7()
{
    Standins::JournalAppend(kComponent, L"Reserved7");
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE SubMgrObject::GetSubInfo(BSTR appId, BSTR second, VARIANT* result, IUnknown** info)
{
    Standins::JsonRecord record;
    Standins::AddBstrField(record, "appId", appId);
    Standins::AddBstrField(record, "second", second);
    Standins::AddApartmentFields(record);
    // The knob can inject a failing HRESULT, and a null out-pointer overrides it with E_POINTER.
    HRESULT hr = static_cast<HRESULT>(KnobsOf().NumberOr(L"SubInfoHr", S_OK));
    if (result == nullptr || info == nullptr)
        hr = E_POINTER;
    if (FAILED(hr)) {
        Standins::JournalAppend(kComponent, L"GetSubInfo", record.Hresult("hr", hr));
        // On failure neither result nor info is written.
        return hr;
    }
    *info = nullptr;
    // Any other product, including a null appId, gets 7001 and a null info pointer.
    LONG code = kUnknownProduct;
    // The product match is exact and case-sensitive.
    if (appId != nullptr && std::wstring(appId) == L"GVS") {
        // The code comes from knob SubInfoResult; if the allocation below fails, hr becomes
        // E_OUTOFMEMORY but the result is still written.
        code = static_cast<LONG>(KnobsOf().NumberOr(L"SubInfoResult", kSuccess));
        *info = static_cast<ISubInfo*>(new (std::nothrow) SubInfoObject());
        if (*info == nullptr)
            hr = E_OUTOFMEMORY;
    }
    PutResult(result, code);
    Standins::JournalAppend(kComponent, L"GetSubInfo",
                            record.Number("result", code).Bool("info", *info != nullptr).Hresult("hr", hr));
    return hr;
}

HRESULT STDMETHODCALLTYPE SubMgrObject::IsInLeaveBehind(short* flag)
{
    // Same pattern as GetSubInfo: a knob HRESULT, overridden by E_POINTER for a null out-pointer.
    HRESULT hr = static_cast<HRESULT>(KnobsOf().NumberOr(L"LeaveBehindHr", S_OK));
    if (flag == nullptr)
        hr = E_POINTER;
    Standins::JsonRecord record;
    Standins::AddApartmentFields(record);
    // The flag is written only on success, as -1 (the VARIANT_TRUE value) or 0.
    if (SUCCEEDED(hr)) {
        *flag = KnobsOf().NumberOr(L"LeaveBehind", 0) == 1 ? -1 : 0;
        record.Number("flag", *flag);
    }
    Standins::JournalAppend(kComponent, L"IsInLeaveBehind", record.Hresult("hr", hr));
    return hr;
}

HRESULT STDMETHODCALLTYPE SubInfoObject::GetProperty(BSTR name, VARIANT* result, VARIANT* value)
{
    Standins::JsonRecord record;
    Standins::AddBstrField(record, "name", name);
    if (result == nullptr || value == nullptr) {
        Standins::JournalAppend(kComponent, L"GetProperty", record.Hresult("hr", E_POINTER));
        return E_POINTER;
    }
    // Initialised first, so an unknown property leaves VT_EMPTY in value.
    VariantInit(value);
    // An unknown property is reported through the result code 7002, and the call itself still
    // returns S_OK.
    const LONG code = ReadProperty(name, value)
                          ? static_cast<LONG>(KnobsOf().NumberOr(L"PropertyResult", kSuccess))
                          : kUnknownProperty;
    PutResult(result, code);
    Standins::JournalAppend(kComponent, L"GetProperty",
                            record.Number("result", code).Number("vt", V_VT(value)).Hresult("hr", S_OK));
    return S_OK;
}

}  // namespace SubMgrStandIn

namespace {

// The product's subscription properties: the affiliate through which it was sold.
HRESULT SeedProperties()
{
    // Creates the Properties key if needed and writes the affid value.
    Standins::UniqueRegKey key;
    LSTATUS status = Standins::Registry::Create(
        Standins::Registry::ComponentPath(SubMgrStandIn::kComponent, SubMgrStandIn::kProperties), key);
    if (status == ERROR_SUCCESS)
        status = Standins::Registry::SetText(key.get(), L"affid", L"1460");
    // ERROR_SUCCESS maps to S_OK; any registry failure becomes its HRESULT.
    return HRESULT_FROM_WIN32(status);
}

}  // namespace

// The in-process server's description: class id, display name, component, the factory of
// SubMgrObject and the seeding step.
const Standins::InprocStandIn::Description Standins::InprocStandIn::kStandIn = {
    // {9BE8D7B2-329C-442A-A4AC-ABA9D7572602}
    {0x9BE8D7B2, 0x329C, 0x442A, {0xA4, 0xAC, 0xAB, 0xA9, 0xD7, 0x57, 0x26, 0x02}},
    L"Subscription manager stand-in",
    SubMgrStandIn::kComponent,
    []() -> IClassFactory& { return Standins::ObjectFactory<SubMgrStandIn::SubMgrObject>::Instance(); },
    &SeedProperties,
};
