#pragma once

#include <windows.h>
#include <oaidl.h>

#include "common/InprocServer.h"

// What Windows Script Host's WScript.Sleep does and Wine's script host lacks (its Sleep
// answers E_NOTIMPL): a script waits while its thread's messages are pumped, so that calls
// marshaled into the script's apartment (the methods of a callback object it handed over)
// arrive meanwhile. Created by scripts as "PexloStandins.ScriptPump".
namespace ScriptPumpStandIn {

// One method, by name only: Wait(milliseconds) pumps the calling thread's messages for that
// long (a number up to 60000) and returns. DISP_E_BADPARAMCOUNT or DISP_E_TYPEMISMATCH for
// anything else.
class ScriptPump final : public Standins::DispatchObject<ScriptPump, IDispatch, &IID_IDispatch> {
public:
    static constexpr wchar_t kComponent[] = L"ScriptPump";
    static constexpr DISPID kWait = 1;

    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid,
                                            DISPID* ids) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception, UINT* argumentError) override;

private:
    friend class Standins::ObjectFactory<ScriptPump>;
    friend class Standins::DispatchObject<ScriptPump, IDispatch, &IID_IDispatch>;
    ScriptPump() = default;
    ~ScriptPump() = default;
};

}  // namespace ScriptPumpStandIn
