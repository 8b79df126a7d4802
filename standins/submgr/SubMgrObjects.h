#pragma once

#include <windows.h>

#include "SubMgrAbi.h"
#include "common/InprocServer.h"

namespace SubMgrStandIn {

// The manager: answers from knobs and from the properties under SubMgr\Properties, and
// journals every call. Results are VT_I4 (VT_BSTR of the number with knob ResultAsBstr = 1).
class SubMgrObject final : public Standins::DispatchObject<SubMgrObject, IBvSubMgr, &kIidSubMgr> {
public:
    static constexpr const wchar_t* kComponent = SubMgrStandIn::kComponent;

    HRESULT STDMETHODCALLTYPE Reserved7() override;
    // appId "GVS": result 7000 (knob SubInfoResult) and an information object; any other
    // product: 7001 and no object. Knob SubInfoHr fails the call.
    HRESULT STDMETHODCALLTYPE GetSubInfo(BSTR appId, BSTR second, VARIANT* result, IUnknown** info) override;
    // -1 when knob LeaveBehind is 1, else 0; knob LeaveBehindHr fails the call.
    HRESULT STDMETHODCALLTYPE IsInLeaveBehind(short* flag) override;

private:
    friend class Standins::ObjectFactory<SubMgrObject>;
    friend class Standins::DispatchObject<SubMgrObject, IBvSubMgr, &kIidSubMgr>;
    SubMgrObject() = default;
    ~SubMgrObject() = default;
};

// The information object: a known property gives result 7000 (knob PropertyResult) and its
// value (REG_SZ as VT_BSTR, REG_DWORD as VT_I4); an unknown one 7002 and VT_EMPTY.
class SubInfoObject final : public Standins::DispatchObject<SubInfoObject, ISubInfo, &kIidSubInfo> {
public:
    SubInfoObject() = default;
    HRESULT STDMETHODCALLTYPE GetProperty(BSTR name, VARIANT* result, VARIANT* value) override;

private:
    friend class Standins::DispatchObject<SubInfoObject, ISubInfo, &kIidSubInfo>;
    ~SubInfoObject() = default;
};

}  // namespace SubMgrStandIn
