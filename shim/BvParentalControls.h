#pragma once

#include <windows.h>
#include "ComPtrs.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BvParentalControlsShared.h"
#include "ComBoundary.h"
#include "DispatchImpl.h"
#include "GvsConfig.h"
#include "ObjectRoot.h"
#include "Pexlo.h"
#include "ProcessTokenGroups.h"
#include "ResultObject.h"
#include "ShimUnifiedThread.h"
#include "TimeZoneManager.h"

_COM_SMARTPTR_TYPEDEF(IGvsConfig, __uuidof(IGvsConfig));

struct IElevatedFactory;

// The scriptable parental-control object (coclass BvParentalControls).
//
// Every method but SetCallback reports only through the caller's result object (vtDisp), by
// putting named properties on it, and returns S_OK; a result object that is not an automation
// object gives E_INVALIDARG and a null plResult E_POINTER, both before anything happens. The
// object is apartment-threaded and takes no lock in its methods; what its tasks use lives in its
// shared part, which a task keeps alive after the object is gone.
class CBvParentalControls final : public CDispatchImpl<IBvParentalControls, &IID_IBvParentalControls>,
                                  public IBvProtectionCShim,
                                  public CObjectRoot<CBvParentalControls> {
public:
    // The class object's creator (aggregation included).
    static HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) noexcept;

    // IUnknown, delegated to the controlling unknown.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IBvParentalControls
    STDMETHODIMP SetCallback(IDispatch* pdispCallback) override;
    STDMETHODIMP SetAdminPassword(BSTR bstrNewPassword, BSTR bstrNewHint, VARIANT vtDisp, LONG* plResult) override;
    STDMETHODIMP ChangeAdminPassword(BSTR bstrCurrPassword, BSTR bstrNewHint, BSTR bstrNewPassword, VARIANT vtDisp,
                                     LONG* plResult) override;
    STDMETHODIMP GetHint(VARIANT vtDisp, LONG* plResult) override;
    STDMETHODIMP AuthenticateAdministrator(BSTR bstrPassword, VARIANT vtDisp, LONG* plResult) override;
    STDMETHODIMP GetConfigurationStatus(VARIANT vtDisp, LONG* plResult) override;
    STDMETHODIMP GetUsers(VARIANT vtDisp, LONG* plResult) override;
    STDMETHODIMP UnProtectUser(VARIANT vbstrUserID, VARIANT vtDisp, LONG* plResult) override;
    STDMETHODIMP GetDetailsOfProtectedUser(VARIANT vbstrUserID, VARIANT vtDisp, LONG* plResult) override;
    STDMETHODIMP GetAgeGroups(VARIANT vbstrUserID, VARIANT vtDisp, LONG* plResult) override;
    STDMETHODIMP GetSettingForAgeGroup(VARIANT vbstrUserID, VARIANT vlAgegroupID, VARIANT vtDisp,
                                       LONG* plResult) override;
    STDMETHODIMP SetAgeGroup(VARIANT vbstrUserID, VARIANT vlAgegroupID, VARIANT vAllowedCat, VARIANT vBlockedCat,
                             VARIANT vtDisp, LONG* plResult) override;
    STDMETHODIMP GetOptionalSettings(VARIANT vbstrUserID, VARIANT vtDisp, LONG* plResult) override;
    STDMETHODIMP ValidateWebsite(VARIANT vbstrUserID, BSTR bstrWebsite, VARIANT vtDisp, LONG* plResult) override;
    STDMETHODIMP SetOptionalSettings(VARIANT vbstrUserID, VARIANT vbUseSearchEngineFilters, VARIANT vWebsiteAddress,
                                     VARIANT vWebsiteAllowed, VARIANT vtDisp, LONG* plResult) override;
    STDMETHODIMP GetCalendarSettings(VARIANT vbstrUserID, VARIANT vtDisp, LONG* plResult) override;
    STDMETHODIMP SetCalendarSettings(VARIANT vbstrUserID, VARIANT vbAllAllowed, VARIANT vbstrSlots, VARIANT vtDisp,
                                     LONG* plResult) override;
    STDMETHODIMP GetIsWindowsGuest(VARIANT vtDisp, LONG* plResult) override;
    STDMETHODIMP IsTimeZoneOutOfSync(VARIANT vtDisp, LONG* plResult) override;
    STDMETHODIMP UpdateTimeZoneSetting(VARIANT vtDisp, LONG* plResult) override;
    STDMETHODIMP GetReportTimeFrameList(VARIANT vtDisp, LONG* plResult) override;
    STDMETHODIMP GetReport(VARIANT vbstrUserID, VARIANT vlTimeFrameID, VARIANT vtDisp, LONG* plResult) override;
    STDMETHODIMP LaunchGVCSettingsPage(VARIANT vtDisp, LONG* plResult) override;
    STDMETHODIMP GetViewReportLink(VARIANT vtDisp, LONG* plResult) override;
    STDMETHODIMP IsEOLBannerVisible(VARIANT vtDisp, LONG* plResult) override;

    // IBvProtectionCShim
    STDMETHODIMP TakeAction(LPWSTR pwszProtectionTypeID, ULONG dwProblemID, ULONG dwActionID) override;
    STDMETHODIMP GetProblemDescription(LPWSTR pwszProtectionTypeID, ULONG dwProblemID,
                                       tagPROT_PROBLEM_DESCRIPTION* pProblemDesp) override;
    STDMETHODIMP GetProtectionTypeDescription(LPWSTR pwszProtectionTypeID,
                                              tagPROT_TYPE_DESCRIPTION* pProtTypeDesp) override;
    STDMETHODIMP GetAlertNotificationDescription(LPWSTR pwszProtectionTypeID, ULONG dwProblemID,
                                                 tagPROT_ALERT_PROPS* pAlertNotificationDesp) override;
    STDMETHODIMP IsConfigured(LPWSTR pwszProtectionTypeID, LONG* pbConfigured) override;

    // The text every failure without a message of its own reports.
    static constexpr const wchar_t* kDefaultErrorMessage = L"Error in creating or calling GvsConfig object";

    // Names of the age groups (analytics only; users see localised names).
    const std::map<LONG, std::wstring>& AgeGroupNames() const noexcept { return m_ageGroupNames; }
    // Affiliate identifiers of the internet providers that bundle the suite, ascending.
    const std::vector<LONG>& IspAffiliateIds() const noexcept { return m_ispAffiliateIds; }
    bool IsIspAffiliate(LONG affiliateId) const noexcept;

private:
    friend class CObjectRoot<CBvParentalControls>;
    // Tests reach the private helpers whose public callers come with other methods, and
    // replace the token reader (under Wine every process is an administrator, never a guest).
    friend class CBvParentalControlsTestAccess;
    friend HRESULT CreateComObject<CBvParentalControls>(IUnknown*, REFIID, void**) noexcept;

    explicit CBvParentalControls(IUnknown* outer);
    ~CBvParentalControls() = default;

    IUnknown* InterfaceFor(REFIID riid) noexcept;

    // A new configuration store, or none when it cannot be created.
    static IGvsConfigPtr _GetGVSConfigInstance() noexcept;

    // Put "successful" (and on failure "errorMessage": `message`, or the default text when null).
    static HRESULT _ReportSuccess(const CResultObject& result);
    static HRESULT _ReportFailure(const CResultObject& result, const wchar_t* message);

    // Runs a reporting method: takes its result object and checks plResult (set to 0), then runs
    // body(CResultObject&, LONG& result). No exception leaves: one from body is reported as a
    // failure on the result object (when that still works) and returned as its HRESULT.
    //
    // plResult is an [out, retval]: every successful call hands it back set, 0 unless a store
    // call's status lands in it. Across apartments the marshaller returns whatever the slot
    // holds, and callers test it for status bits (the bus module checks it after
    // GetConfigurationStatus and GetUsers), so it is never left as the caller's stale value.
    template <typename Body>
    HRESULT RunReportingMethod(const VARIANT& vtDisp, LONG* plResult, Body&& body) noexcept
    {
        CResultObject result;
        HRESULT hr = CallAtComBoundary([&] { return CResultObject::FromVariant(vtDisp, result); });
        if (FAILED(hr))
            return hr;
        if (!plResult)
            return E_POINTER;
        *plResult = 0;
        try {
            return body(result, *plResult);
        } catch (...) {
            hr = HResultFromCaughtException();
        }
        CallAtComBoundary([&] { return _ReportFailure(result, nullptr); });
        return hr;
    }

    // Posts a task to the process's task runner: its context carries `arguments` and the
    // object's shared part, and it gets the callback object held now (a later SetCallback does
    // not reach it). The runner's result; a posting method has answered before the task runs.
    HRESULT _PostTask(CShimUnifiedThread::Procedure procedure, const std::vector<_variant_t>& arguments) noexcept;
    // The same in two steps: the context (null when it cannot be made), then the posting of it.
    std::unique_ptr<CThreadContext> _MakeTaskContext(const std::vector<_variant_t>& arguments) noexcept;
    HRESULT _PostTask(CShimUnifiedThread::Procedure procedure, std::unique_ptr<CThreadContext> context) noexcept;

    // Runs a task's work, unless there is no callback object for it to reach (S_FALSE). No
    // exception leaves: one from body becomes its HRESULT.
    template <typename Body>
    static HRESULT RunTask(IDispatch* callback, Body&& body) noexcept
    {
        if (!callback)
            return S_FALSE;
        try {
            return body();
        } catch (...) {
            return HResultFromCaughtException();
        }
    }

    // The tasks of GetOptionalSettings and GetReport: each reads with a store of its own, made in
    // the task's apartment and released before it ends (the object's own store stays the
    // object's), calls "NotifyWebsites" or "NotifySecurityReport" on the callback object and
    // answers that call's HRESULT. Without a callback object a task does nothing (S_FALSE).
    static HRESULT GetWebsitesProc(std::unique_ptr<CThreadContext> context, IDispatch* callback) noexcept;
    static HRESULT GetReportProc(std::unique_ptr<CThreadContext> context, IDispatch* callback) noexcept;

    // Before a user's settings are written: adds the user to the store when unknown and marks
    // the user protected when not yet, then publishes "on" and sends the protection event. The
    // store's status lands in `status`; the HRESULT is the failing store call's, or the marking
    // call's.
    HRESULT _PrepareUser(BSTR user, long* status);

    // Whether the calling process's token holds the BUILTIN\Guests group (whatever the group's
    // attributes). A token that cannot be read answers false.
    bool _IsWindowsGuest() const;

    // Publishes the machine's protection state ("on" or "off") on the message bus through a
    // bus client made for this one publication. Failures are only logged.
    static void PublishState(const wchar_t* state) noexcept;
    // Sends the protection-status analytics event with its label ("protected" or
    // "unprotected"); nothing reports whether it arrived.
    static void SendProtectStatusEvent(const wchar_t* label) noexcept;

    // The localised name of an age group (1 to 6) from the product's resource files; empty for
    // any other group or when the files cannot be loaded.
    static std::wstring _GetAgeGroupName(long ageGroup);
    // Copies an age group's defaults (search filtering, website lists, calendar) to a user who
    // has just been given the group. Ends at the first failing store call with its HRESULT; the
    // writes' statuses land in `status`.
    HRESULT _SetDefaultValues(long ageGroup, BSTR user, long* status);

    // Reads the user's calendar into its seven interface rows (appended to `rows`);
    // `allAllowed` tells whether every half-hour is allowed. A calendar never written reads as
    // all allowed. False without a store, when the read fails, or when the stored value is no
    // text of the full calendar length.
    bool _ReadCalendar(BSTR user, bool& allAllowed, std::vector<_variant_t>& rows);
    // The same through a given store.
    static bool _ReadCalendar(IGvsConfig* store, BSTR user, bool& allAllowed, std::vector<_variant_t>& rows);
    // Whether some Windows user's calendar blocks a half-hour. False without a store or when
    // the users cannot be read.
    bool _HasRestrictedCalendar();
    // The time-zone table, made on first need and kept for the object's life; null when it
    // cannot be made (the next call tries again).
    const CTimeZoneManager* _GetTimeZoneManager() noexcept;

    // A website address in its stored form: trailing dots dropped, or else the first "./" or
    // ".:" made "/" or ":".
    static std::wstring _NormaliseWebsite(std::wstring text);
    // Whether a normalised address is one: a host part (everything before the first '/' or
    // '\') of at least two host characters not starting with '-', then URL characters.
    static bool _ValidateWebsiteChars(const std::wstring& text);
    static bool _IsHostChar(wchar_t c);
    static bool _IsUrlChar(wchar_t c);

    // Sets the administrator password (setting 200) and its hint (201), preparing the store
    // first when no password is set yet. `status` holds the last store call's status; false
    // when any step failed.
    bool _SetAdminPassword(BSTR password, BSTR hint, LONG& status);
    // Prepares the store for its first password: through the elevation broker when the suite's
    // utility library is missing or says the caller is no administrator, else directly.
    bool _InitializeStoreForPassword(LONG& status);
    // The elevation broker's elevated factory for this process; an HRESULT-style status (87
    // without an out location).
    static HRESULT _GetElevatedBroker(IElevatedFactory** factory);

    // The server a class is registered with: its InprocServer32, else its LocalServer32, in
    // the default, then the 32-bit, then the 64-bit registry view; one pair of surrounding
    // quotes removed. `clsid` may lack its braces. False when none is registered, when the
    // path does not fit in `count` characters, or when it is empty.
    static bool _GetModulePathFromClsid(const wchar_t* clsid, wchar_t* buffer, int count);

    // The leave-behind state: the product's plug-in was removed ("LeaveBehind" key under the
    // product's settings), and the subscription manager's answer. Either is false when it
    // cannot be told.
    static bool IsGVSPluginDeletedInLB();
    static bool IsProductInLB();

    // Where _IsWindowsGuest reads the token's groups (a TOKEN_GROUPS) from.
    using TokenGroupsReader = bool (*)(std::vector<BYTE>& buffer);

    IDispatchPtr m_callback;
    IGvsConfigPtr m_store;
    std::unique_ptr<CTimeZoneManager> m_timeZoneManager;
    std::shared_ptr<CBvParentalControlsShared> m_shared;
    std::map<LONG, std::wstring> m_ageGroupNames;
    std::vector<LONG> m_ispAffiliateIds;
    TokenGroupsReader m_readTokenGroups = &ReadProcessTokenGroups;
};
