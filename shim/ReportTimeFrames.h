#pragma once

#include <windows.h>

#include "IGvcLogInfoQueryEngine.h"

// The report's time frames as the user interface numbers them (1 to 8), and the activity
// database's time-frame code (GvcTimeFrame) each stands for.
namespace ReportTimeFrames {

constexpr LONG kFirst = 1;
constexpr LONG kLast = 8;
constexpr LONG kCodes[kLast] = {GvcTimeFrame::kToday,
                                 GvcTimeFrame::kYesterday,
                                 GvcTimeFrame::kLastDaysBase + 7,
                                 GvcTimeFrame::kLastDaysBase + 14,
                                 GvcTimeFrame::kLastDaysBase + 30,
                                 GvcTimeFrame::kLastDaysBase + 60,
                                 GvcTimeFrame::kLastDaysBase + 90,
                                 GvcTimeFrame::kLastDaysBase + 365};

constexpr bool IsNumber(LONG number)
{
    return number >= kFirst && number <= kLast;
}

// The code of a time-frame number; IsNumber(number) must hold.
constexpr LONG CodeOf(LONG number)
{
    return kCodes[number - kFirst];
}

}  // namespace ReportTimeFrames
