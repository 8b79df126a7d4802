// Reports: the list of time frames a report can cover, and the request of one report, which a
// task builds from the activity database and delivers to the callback object.
#include "BvParentalControls.h"

#include <string>
#include <vector>

#include "AnalyticsAPI/internal/Event.h"
#include "GvsResLoader.h"
#include "ResourceFormat.h"
#include "ResourceStringIds.h"
#include "ReportTimeFrames.h"

namespace {

constexpr wchar_t kCouldNotLoadResources[] = L"Could not load resources";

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
