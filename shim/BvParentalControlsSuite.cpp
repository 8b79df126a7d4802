// How the parental-control feature meets the rest of the suite: its answer to the protection
// overview (whose other questions it does not answer), the end-of-life banner decided by the
// installation's affiliate, and the link to the report page.
#include "BvParentalControls.h"

#include <wchar.h>

#include <string>

#include "BvSubMgr.h"
#include "Logging.h"
#include "ProductSettings.h"

namespace {

constexpr wchar_t kLogFile[] = L"BvParentalControls";
// This feature's protection type in the suite's overview; compared exactly, case included.
constexpr wchar_t kProtectionType[] = L"0F167695-3F7C-421c-89E8-40544CE9D1AA";
// The report page in the suite's user interface, when the affiliate names no link of its own.
constexpr wchar_t kBuiltInReportLink[] = L"bvui://gvs/res/report.html?reportId=GVS";

using SubMgrPtr = _com_ptr_t<_com_IIID<IBvSubMgr, &IID_IBvSubMgr>>;
using SubInfoPtr = _com_ptr_t<_com_IIID<IBvSubInfo, &IID_IBvSubInfo>>;

// A status the subscription manager answered, as an integer (VT_INT after conversion); one that
// does not convert is no success.
int StatusOf(const VARIANT& status)
{
    _variant_t converted;
    if (FAILED(VariantChangeType(&converted, const_cast<VARIANT*>(&status), 0, VT_INT)))
        return -1;
    return V_INT(&converted);
}

// The affiliate identifier's text; empty when the value is no text and does not convert to one.
std::wstring TextOf(const VARIANT& value)
{
    _variant_t converted;
    if (FAILED(VariantChangeType(&converted, const_cast<VARIANT*>(&value), 0, VT_BSTR)) || !V_BSTR(&converted))
        return std::wstring();
    return std::wstring(V_BSTR(&converted), SysStringLen(V_BSTR(&converted)));
}

// The installation's affiliate identifier from the subscription manager; false (logged) when
// any step fails.
bool ReadSubscriptionAffId(std::wstring& affId)
{
    constexpr wchar_t kFunction[] = L"CBvParentalControls::IsEOLBannerVisible";
    SubMgrPtr subscriptions;
    const HRESULT hr = subscriptions.CreateInstance(CLSID_BvSubMgr, nullptr, CLSCTX_ALL);
    if (FAILED(hr) || !subscriptions) {
        VLOG(4, kLogFile, kFunction, L"Failed to create instance of IBvSubMgr - error 0x%X", static_cast<unsigned>(hr));
        return false;
    }
    _variant_t result;
    IUnknownPtr info;
    if (subscriptions->GetSubInfo(_bstr_t(L"GVS"), _bstr_t(L""), &result, &info) < 0 ||
        StatusOf(result) != kSubMgrSuccess || !info) {
        VLOG(4, kLogFile, kFunction, L"GetSubInfo() Failed, Possibly bad AppID ");
        return false;
    }
    SubInfoPtr properties;
    _variant_t propertyResult, value;
    if (FAILED(info.QueryInterface(IID_IBvSubInfo, &properties)) || !properties ||
        properties->GetProperty(_bstr_t(L"affid"), &propertyResult, &value) < 0 ||
        StatusOf(propertyResult) != kSubMgrSuccess) {
        VLOG(4, kLogFile, kFunction, L"GetProperty() Failed. P Result: %d.", StatusOf(propertyResult));
        return false;
    }
    affId = TextOf(value);
    VLOG(4, kLogFile, kFunction, L"GVS affid is %ls", affId.c_str());
    return true;
}

}  // namespace

STDMETHODIMP CBvParentalControls::IsConfigured(LPWSTR pwszProtectionTypeID, LONG* pbConfigured)
{
    constexpr wchar_t kFunction[] = L"CBvParentalControls::IsConfigured";
    if (pbConfigured == nullptr)
        return E_POINTER;
    *pbConfigured = 0;
    LONG answer = 0;
    try {
        VLOG(1, kLogFile, kFunction, L"CBvParentalControls::IsConfigured called");
        if (pwszProtectionTypeID != nullptr && wcscmp(pwszProtectionTypeID, kProtectionType) == 0 &&
            !_IsWindowsGuest()) {
            if (IsGVSPluginDeletedInLB() && IsProductInLB()) {
                // Removed with the subscription: the overview must not flag it as unconfigured.
                answer = 1;
            } else {
                SHORT needed = 0;
                answer = m_store && SUCCEEDED(m_store->GetSetupNeeded(&needed)) && needed == 0 ? 1 : 0;
            }
        }
        *pbConfigured = answer;
        VLOG(1, kLogFile, kFunction, L"CBvParentalControls::IsConfigured returning %d", static_cast<int>(answer));
    } catch (...) {
        // The overview's question has an answer whatever happens: not configured.
        *pbConfigured = 0;
    }
    return S_OK;
}

STDMETHODIMP CBvParentalControls::TakeAction(LPWSTR, ULONG, ULONG)
{
    return E_NOTIMPL;
}

STDMETHODIMP CBvParentalControls::GetProblemDescription(LPWSTR, ULONG, tagPROT_PROBLEM_DESCRIPTION*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CBvParentalControls::GetProtectionTypeDescription(LPWSTR, tagPROT_TYPE_DESCRIPTION*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CBvParentalControls::GetAlertNotificationDescription(LPWSTR, ULONG, tagPROT_ALERT_PROPS*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CBvParentalControls::IsEOLBannerVisible(VARIANT vtDisp, LONG* plResult)
{
    return RunReportingMethod(vtDisp, plResult, [this](const CResultObject& result, LONG&) {
        constexpr wchar_t kFunction[] = L"CBvParentalControls::IsEOLBannerVisible";
        std::wstring affId;
        if (!ReadSubscriptionAffId(affId))
            return _ReportFailure(result, nullptr);
        // Leading blanks and a sign are taken, digits up to the first other character; a text
        // without leading digits is 0.
        const LONG number = wcstol(affId.c_str(), nullptr, 10);
        const bool visible = !IsIspAffiliate(number);
        if (visible)
            VLOG(1, kLogFile, kFunction, L"GVS affid is non-ISP affid, showing banner");
        else
            VLOG(1, kLogFile, kFunction, L"GVS affid is ISP affid, not showing banner");
        result.Put(L"iseolbannervisible", _variant_t(visible));
        return _ReportSuccess(result);
    });
}

STDMETHODIMP CBvParentalControls::GetViewReportLink(VARIANT vtDisp, LONG* plResult)
{
    return RunReportingMethod(vtDisp, plResult, [](const CResultObject& result, LONG&) {
        std::wstring affId;
        std::wstring link;
        if (!GetAffIdStringSetting(affId, L"ReportLinkContext", link) || link.empty())
            link = kBuiltInReportLink;
        result.Put(L"url", _variant_t(link.c_str()));
        return _ReportSuccess(result);
    });
}
