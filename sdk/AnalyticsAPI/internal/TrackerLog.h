#pragma once

namespace Halden::Analytics::internal {

// Every log entry of the analytics SDK names this source file and function.
constexpr wchar_t kTrackerLogFile[] = L"AnalyticsAPI/internal/Tracker";
constexpr wchar_t kTrackerLogFunction[] =
    L"Halden::Analytics::internal::CFluentTracker<class Halden::Analytics::v2::CEvent,"
    L"class Halden::Analytics::internal::CTracker>::Add";

}  // namespace Halden::Analytics::internal
