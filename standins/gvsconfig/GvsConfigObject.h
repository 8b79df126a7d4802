#pragma once

#include <windows.h>

#include "GvsConfigStandIn.h"

namespace GvsStandIn {

// The store object. It holds nothing but its reference count: every call goes to the
// registry under the component lock, so objects in any process see each other's writes at
// once. It aggregates the free-threaded marshaler, because callers hand it to their own
// worker threads and call it directly.
class GvsConfigObject final : public IGvsConfig {
public:
    // Creates an object and answers `iid` (counts the creation in Counters\Instances).
    static HRESULT Create(REFIID iid, void** object);

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IDispatch, over the embedded type library
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
    STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
    STDMETHODIMP Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* exception, UINT* argumentError) override;

    // IGvsConfig, in slot order
    STDMETHODIMP GetSetting(VARIANT id, VARIANT* status, VARIANT* value) override;
    STDMETHODIMP SetSetting(VARIANT id, VARIANT value, LONG* status) override;
    STDMETHODIMP GetWindowsUsers(VARIANT* rows) override;
    STDMETHODIMP Reserved10() override;
    STDMETHODIMP Reserved11() override;
    STDMETHODIMP Reserved12() override;
    STDMETHODIMP AddUser(BSTR user, LONG* status) override;
    STDMETHODIMP GetUserSetting(BSTR user, LONG id, VARIANT* value) override;
    STDMETHODIMP SetUserSetting(BSTR user, LONG id, VARIANT value, LONG* status) override;
    STDMETHODIMP IsUserKnown(BSTR user, LONG* known) override;
    STDMETHODIMP Reserved17() override;
    STDMETHODIMP Reserved18() override;
    STDMETHODIMP GetAdminSetting(VARIANT id, VARIANT* status, VARIANT* value) override;
    STDMETHODIMP SetAdminSetting(VARIANT id, VARIANT value, LONG* status) override;
    STDMETHODIMP AuthenticateAdministrator(BSTR password, SHORT* ok) override;
    STDMETHODIMP GetSetupNeeded(SHORT* needed) override;
    STDMETHODIMP Reserved23() override;
    STDMETHODIMP GetAgeGroupSetting(LONG group, VARIANT id, VARIANT* status, VARIANT* value) override;
    STDMETHODIMP GetCategoryCatalogue(VARIANT* rows) override;
    STDMETHODIMP IsUserProtected(BSTR user, SHORT* isProtected) override;
    STDMETHODIMP SetUserProtected(BSTR user, LONG protect, LONG* status) override;
    STDMETHODIMP InitializeStore(LONG* status) override;
    STDMETHODIMP IsAdminPasswordSet(SHORT* isSet) override;

private:
    GvsConfigObject() = default;
    // Not virtual: COM sees this vtable, and GCC would give a virtual destructor two slots.
    ~GvsConfigObject();
    HRESULT Initialize();

    LONG m_references = 1;
    IUnknown* m_freeThreadedMarshaler = nullptr;
};

}  // namespace GvsStandIn
