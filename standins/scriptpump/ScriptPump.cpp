#include "ScriptPump.h"

#include "common/inproc/InprocStandIn.h"

namespace ScriptPumpStandIn {
namespace {

// Upper bound for Wait's argument; 0 is allowed and returns at once.
constexpr LONG kLongestWaitMs = 60000;

void PumpFor(DWORD milliseconds)
{
    const ULONGLONG end = GetTickCount64() + milliseconds;
    // now is read again each round, so pumping ends once the deadline passes even while messages
    // keep arriving. With 0 ms the body never runs.
    for (ULONGLONG now = GetTickCount64(); now < end; now = GetTickCount64()) {
        // The wait ends when input is queued, including input already seen but not removed, or
        // when the time left runs out.
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(end - now), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

}  // namespace

HRESULT STDMETHODCALLTYPE ScriptPump::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids)
{
    if (names == nullptr || ids == nullptr)
        return E_POINTER;
    HRESULT hr = S_OK;
    for (UINT index = 0; index < count; ++index) {
        // Only the first name can match, so a call that names its argument fails with
        // DISP_E_UNKNOWNNAME.
        const bool isWait = index == 0 && names[0] != nullptr && lstrcmpiW(names[0], L"Wait") == 0;
        ids[index] = isWait ? kWait : DISPID_UNKNOWN;
        if (!isWait)
            hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

HRESULT STDMETHODCALLTYPE ScriptPump::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                             EXCEPINFO*, UINT* argumentError)
{
    if (id != kWait || (flags & DISPATCH_METHOD) == 0)
        return DISP_E_MEMBERNOTFOUND;
    if (params == nullptr || params->cArgs != 1 || params->cNamedArgs != 0)
        return DISP_E_BADPARAMCOUNT;
    VARIANT milliseconds;
    VariantInit(&milliseconds);
    // VariantChangeType also accepts convertible values such as the string "250". An unconvertible
    // value, or one outside 0..60000 such as -1 or 60001, gives DISP_E_TYPEMISMATCH with argument
    // index 0.
    if (FAILED(VariantChangeType(&milliseconds, &params->rgvarg[0], 0, VT_I4)) || V_I4(&milliseconds) < 0 ||
        V_I4(&milliseconds) > kLongestWaitMs) {
        if (argumentError != nullptr)
            *argumentError = 0;
        return DISP_E_TYPEMISMATCH;
    }
    PumpFor(static_cast<DWORD>(V_I4(&milliseconds)));
    if (result != nullptr)
        VariantInit(result);
    return S_OK;
}

}  // namespace ScriptPumpStandIn

const Standins::InprocStandIn::Description Standins::InprocStandIn::kStandIn = {
    // {EEBD48F4-2930-41F1-8EAE-C1BD35CECBB7}
    {0xEEBD48F4, 0x2930, 0x41F1, {0x8E, 0xAE, 0xC1, 0xBD, 0x35, 0xCE, 0xCB, 0xB7}},
    L"Script message pump stand-in",
    ScriptPumpStandIn::ScriptPump::kComponent,
    []() -> IClassFactory& { return Standins::ObjectFactory<ScriptPumpStandIn::ScriptPump>::Instance(); },
    nullptr,  // no state
};
