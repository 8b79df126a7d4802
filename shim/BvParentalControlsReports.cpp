// Reports: the list of time frames a report can cover, the request of one report, and the task
// that builds it from the activity database and delivers it to the callback object.
#include "BvParentalControls.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "AnalyticsAPI/internal/Event.h"
#include "CallbackCall.h"
#include "GvsResLoader.h"
#include "Logging.h"
#include "MethodArguments.h"
#include "ProductSettings.h"
#include "ReportContext.h"
#include "ReportTimeFrames.h"
#include "ResourceFormat.h"
#include "ResourceStringIds.h"

namespace {

constexpr wchar_t kLogFile[] = L"BvParentalControls";
constexpr wchar_t kCouldNotLoadResources[] = L"Could not load resources";
constexpr wchar_t kInvalidReportParameters[] = L"Invalid parameters passed to GetReport!";
constexpr wchar_t kNoTaskContext[] = L"Unable to create CThreadContext!";
constexpr wchar_t kReportFailed[] = L"Failed to retrieve report!";
constexpr DWORD kDefaultSitesPerCategory = 5;

void SendReportViewEvent() noexcept
{
    try {
        Halden::Analytics::v2::CEvent event(L"GVS.ReportViewCount");
        event.SetCategory(L"ParentalControl")
            .SetAction(L"GVSReportView")
            .AddScreen(L"GVS Report page")
            .SetLabel(L"GVSReportView");
        event.Send();
    } catch (...) {
        // Analytics never changes the outcome of the method that sends.
    }
}

// The 14 arguments of "NotifySecurityReport"; what is never set stays VT_EMPTY.
struct SecurityReport {
    _variant_t user, timeFrame, dateRange;
    bool isProtected = false;
    _variant_t lastLogin, totalTime, sitesPerCategory, topSites;
    bool restricts = true;
    _variant_t restrictedDates, restrictedCounts;
    bool succeeded = false;
    HRESULT protectionCheck = S_OK;

    std::vector<_variant_t> Arguments() const
    {
        return {user, timeFrame, dateRange, _variant_t(isProtected), lastLogin, totalTime, sitesPerCategory, topSites,
                _variant_t(restricts), restrictedDates, restrictedCounts, _variant_t(succeeded),
                _variant_t(succeeded ? L"" : kReportFailed), _variant_t(static_cast<long>(protectionCheck))};
    }
};

// Restricted-time events are grouped per minute over a few days, per day over weeks and per
// month beyond.
int GroupKindOf(LONG code)
{
    if (code == GvcTimeFrame::kToday || code == GvcTimeFrame::kYesterday || code == GvcTimeFrame::kLastDaysBase + 7)
        return CReportContext::kByMinute;
    if (code == GvcTimeFrame::kLastDaysBase + 14 || code == GvcTimeFrame::kLastDaysBase + 30)
        return CReportContext::kByDay;
    return CReportContext::kByMonth;
}

// "start - end", or one date when the period is one day.
_variant_t DateRange(CGvsResLoader& texts, _variant_t& start, _variant_t& end)
{
    if (VarCmp(&start, &end, LOCALE_USER_DEFAULT, 0) == VARCMP_EQ)
        return start;
    std::wstring format;
    if (!texts.LoadString(ResourceStrings::kDateRange, format))
        return start;
    return _variant_t(
        ResourceFormat::WithTwoTexts(format, std::wstring(V_BSTR(&start)), std::wstring(V_BSTR(&end))).c_str());
}

// The rest of the report once the store and the schedule are read; stops at the first step
// that fails, leaving the report failed with what was set so far.
void BuildReport(IGvsConfig* store, const _bstr_t& user, LONG code, bool allAllowed, SecurityReport& report)
{
    CGvsResLoader texts;
    if (!store || !texts.Init())
        return;
    SHORT isProtected = 0;
    report.protectionCheck = store->IsUserProtected(user, &isProtected);
    if (FAILED(report.protectionCheck)) {
        VLOG(4, kLogFile, L"CBvParentalControls::GetReportProc",
             L"Unable to check protection status for user %ls, hr = 0x%08X", static_cast<const wchar_t*>(user),
             static_cast<unsigned>(report.protectionCheck));
        return;
    }
    report.isProtected = isProtected != 0;
    CReportContext context(std::wstring(user, user.length()), code);
    _variant_t start, end;
    if (!context.GetDateRange(start, end, report.isProtected))
        return;
    report.dateRange = DateRange(texts, start, end);
    if (!report.isProtected) {
        report.succeeded = true;
        return;
    }
    // Without a login in the period there is nothing to list, and that is no failure; a
    // database that could not be read is one, or a busy child would look idle.
    const bool hasData = context.GetLastLoginText(report.lastLogin);
    if (context.DatabaseUnavailable())
        return;
    if (!hasData) {
        std::wstring none;
        if (texts.LoadString(ResourceStrings::kNoLastLogin, none))
            report.lastLogin = none.c_str();
    }
    bool succeeded = context.GetTotalTimeText(report.totalTime);
    std::wstring affId;
    DWORD perCategory = 0;
    if (!GetAffIdDWORDSetting(affId, L"TopURLCountInReport", perCategory) || perCategory == 0)
        perCategory = kDefaultSitesPerCategory;
    report.sitesPerCategory = static_cast<long>(perCategory);
    if (succeeded && hasData)
        succeeded = context.GetTopSiteData(perCategory, report.topSites);
    if (succeeded && hasData && !allAllowed)
        succeeded = context.GetRestrictedAccessData(GroupKindOf(code), report.restrictedDates, report.restrictedCounts);
    report.succeeded = succeeded;
}

}  // namespace

STDMETHODIMP CBvParentalControls::GetReportTimeFrameList(VARIANT vtDisp, LONG* plResult)
{
    return RunReportingMethod(vtDisp, plResult, [&](const CResultObject& result, LONG&) {
        CGvsResLoader texts;
        if (!texts.Init())
            return _ReportFailure(result, kCouldNotLoadResources);
        std::vector<_variant_t> names, ids;
        std::wstring lastDays;
        bool lastDaysLoaded = false;
        for (LONG number = ReportTimeFrames::kFirst; number <= ReportTimeFrames::kLast; ++number) {
            const LONG code = ReportTimeFrames::CodeOf(number);
            std::wstring name;
            if (code == GvcTimeFrame::kToday) {
                texts.LoadString(ResourceStrings::kTimeFrameToday, name);
            } else if (code == GvcTimeFrame::kYesterday) {
                texts.LoadString(ResourceStrings::kTimeFrameYesterday, name);
            } else {
                if (!lastDaysLoaded)
                    lastDaysLoaded = texts.LoadString(ResourceStrings::kTimeFrameLastDays, lastDays);
                name = ResourceFormat::WithNumber(lastDays, code - GvcTimeFrame::kLastDaysBase);
            }
            names.emplace_back(name.c_str());
            ids.emplace_back(number);
        }
        result.PutList(L"names", names);
        result.PutList(L"ids", ids);
        SendReportViewEvent();
        return _ReportSuccess(result);
    });
}

// No password is asked for here: the report page asks for it before it shows.
STDMETHODIMP CBvParentalControls::GetReport(VARIANT vbstrUserID, VARIANT vlTimeFrameID, VARIANT vtDisp, LONG* plResult)
{
    return RunReportingMethod(vtDisp, plResult, [&](const CResultObject& result, LONG&) {
        _variant_t user, number;
        if (FAILED(VariantCopyInd(&user, &vbstrUserID)) || FAILED(VariantCopyInd(&number, &vlTimeFrameID)) ||
            V_VT(&user) != VT_BSTR || !V_BSTR(&user) || MethodArguments::HoldsNul(V_BSTR(&user), SysStringLen(V_BSTR(&user))) || V_VT(&number) != VT_I4 ||
            !ReportTimeFrames::IsNumber(V_I4(&number)))
            return _ReportFailure(result, kInvalidReportParameters);
        std::unique_ptr<CThreadContext> context = _MakeTaskContext({user, number});
        if (!context)
            return _ReportFailure(result, kNoTaskContext);
        // A task that cannot start is logged by the task runner; the page then gets no report.
        _PostTask(&GetReportProc, std::move(context));
        return _ReportSuccess(result);
    });
}

HRESULT CBvParentalControls::GetReportProc(std::unique_ptr<CThreadContext> context, IDispatch* callback) noexcept
{
    constexpr wchar_t kFunction[] = L"CBvParentalControls::GetReportProc";
    return RunTask(callback, [&] {
        // Reports of one object run one after another.
        const std::lock_guard<CCriticalSection> reportLock(context->Owner().ReportLock());
        SecurityReport report;
        report.user = context->Argument(0);
        report.timeFrame = context->Argument(1);
        {
            // A store of the task's own, made in its apartment and gone before the task ends;
            // the object keeps its own.
            const IGvsConfigPtr store = _GetGVSConfigInstance();
            if (store)
                VLOG(1, kLogFile, kFunction, L"Reloaded gvskesp for report");
            const _bstr_t user(V_BSTR(&report.user));
            bool allAllowed = false;
            std::vector<_variant_t> rows;
            if (!_ReadCalendar(store, user, allAllowed, rows))
                allAllowed = false;  // a schedule that cannot be read counts as restricting
            report.restricts = !allAllowed;
            BuildReport(store, user, ReportTimeFrames::CodeOf(V_I4(&report.timeFrame)), allAllowed, report);
        }
        return NotifyCallback(callback, kFunction, L"NotifySecurityReport", report.Arguments());
    });
}
