#pragma once

#include <windows.h>
#include <oaidl.h>

#include "StdDispatchImpl.h"

namespace Halden {

// The result object the module hands to the parental-control object, which answers by
// putting named properties on it: "configurationStatus" from GetConfigurationStatus, and the
// four parallel lists "name", "isprotected", "iswindowsadmin" and "userID" from GetUsers.
// Its IDispatch is the standard dispatch object over the interface description below, so names
// resolve without regard to case and other names ("successful", "errorMessage") are unknown.
// Each put stores a copy of the value; each get hands out a copy the caller owns.
//
// The property methods sit at the vtable slots the description gives (4 + 2 * dispid for the
// get, one more for the put). A get takes an out pointer in place of a VARIANT returned by
// value: GCC and the type library's call use opposite registers for `this` and a hidden
// return pointer, while `this` followed by one pointer is the same in both.
class GVSReturnDispatch final : public Vantor::CStdDispatchImpl<GVSReturnDispatch> {
public:
    // The new object with one reference for the caller.
    static HRESULT CreateInstance(GVSReturnDispatch** out);
    // Built once per process and never freed.
    static INTERFACEDATA* getInterfaceData();

    void STDMETHODCALLTYPE destroy() override;

    virtual HRESULT STDMETHODCALLTYPE get_configurationStatus(VARIANT* value);
    virtual HRESULT STDMETHODCALLTYPE put_configurationStatus(VARIANT value);
    virtual HRESULT STDMETHODCALLTYPE get_name(VARIANT* value);
    virtual HRESULT STDMETHODCALLTYPE put_name(VARIANT value);
    virtual HRESULT STDMETHODCALLTYPE get_isprotected(VARIANT* value);
    virtual HRESULT STDMETHODCALLTYPE put_isprotected(VARIANT value);
    virtual HRESULT STDMETHODCALLTYPE get_iswindowsadmin(VARIANT* value);
    virtual HRESULT STDMETHODCALLTYPE put_iswindowsadmin(VARIANT value);
    virtual HRESULT STDMETHODCALLTYPE get_userID(VARIANT* value);
    virtual HRESULT STDMETHODCALLTYPE put_userID(VARIANT value);

private:
    GVSReturnDispatch();
    ~GVSReturnDispatch();

    static HRESULT Get(const VARIANT& property, VARIANT* value);
    static HRESULT Put(VARIANT& property, VARIANT& value);

    VARIANT m_configurationStatus;
    VARIANT m_name;
    VARIANT m_isprotected;
    VARIANT m_iswindowsadmin;
    VARIANT m_userID;
};

}  // namespace Halden
