/*
 * Converts local times to and from FILETIME ticks of 100 ns and steps back whole days, both to
 * name day storages and to clip a running session to a time frame. All arithmetic is unsigned, so
 * every subtraction of days is first checked against the number of whole days before now.
 */
#include "GvcLogTimeFrame.h"

#include "IGvcLogInfoQueryEngine.h"
#include "SafeStringW.h"

namespace GvcLogTimeFrame {
namespace {

constexpr ULONGLONG kTicksPerSecond = 10000000ULL;
constexpr ULONGLONG kTicksPerDay = 86400ULL * kTicksPerSecond;

bool ToTicks(const SYSTEMTIME& time, ULONGLONG& ticks)
{
    FILETIME file = {};
    if (!SystemTimeToFileTime(&time, &file))
        return false;
    ticks = (static_cast<ULONGLONG>(file.dwHighDateTime) << 32) | file.dwLowDateTime;
    return true;
}

bool FromTicks(ULONGLONG ticks, SYSTEMTIME& time)
{
    FILETIME file = {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    return FileTimeToSystemTime(&file, &time) != FALSE;
}

// `days` days before `now`, its time of day cleared; false when that date does not exist.
bool MidnightDaysBefore(const SYSTEMTIME& now, ULONGLONG days, ULONGLONG& ticks)
{
    ULONGLONG nowTicks = 0;
    // This guard keeps nowTicks - days * kTicksPerDay from wrapping below zero.
    if (!ToTicks(now, nowTicks) || days > nowTicks / kTicksPerDay)
        return false;
    SYSTEMTIME day = {};
    if (!FromTicks(nowTicks - days * kTicksPerDay, day))
        return false;
    day.wHour = day.wMinute = day.wSecond = day.wMilliseconds = 0;
    return ToTicks(day, ticks);
}

}  // namespace

std::wstring DayName(const SYSTEMTIME& date)
{
    CSafeStringW name;
    name.Format(L"%d%02d%02d", date.wYear, date.wMonth, date.wDay);
    return name.str();
}

std::vector<std::wstring> BuildDayNames(const SYSTEMTIME& now, LONG code)
{
    ULONGLONG count = 0;
    if (code == GvcTimeFrame::kToday || code == GvcTimeFrame::kYesterday)
        count = 1;
    else if (code > GvcTimeFrame::kLastDaysBase)
        count = static_cast<ULONGLONG>(code - GvcTimeFrame::kLastDaysBase);
    // Example: kLastDaysBase + 3 gives count 3 and first 0, which names today, yesterday and the
    // day before. kYesterday gives count 1 and first 1.
    const ULONGLONG first = code == GvcTimeFrame::kYesterday ? 1 : 0;

    std::vector<std::wstring> names;
    ULONGLONG nowTicks = 0;
    if (count == 0 || !ToTicks(now, nowTicks))
        return names;
    for (ULONGLONG back = first; back < first + count; ++back) {
        SYSTEMTIME day = {};
        if (back > nowTicks / kTicksPerDay || !FromTicks(nowTicks - back * kTicksPerDay, day))
            break;
        names.push_back(DayName(day));
    }
    return names;
}

ULONG GetSessionMinutes(const SYSTEMTIME& start, LONG code, const SYSTEMTIME& now)
{
    ULONGLONG nowTicks = 0, startTicks = 0;
    if (!ToTicks(now, nowTicks) || !ToTicks(start, startTicks))
        return 0;
    ULONGLONG end = nowTicks;
    ULONGLONG periodStart = nowTicks;
    // Example with now at 01:15 and a start at 22:30 the evening before: kToday counts midnight to
    // 01:15, which is 75 minutes, and kYesterday counts 22:30 to midnight, which is 90.
    if (code == GvcTimeFrame::kToday) {
        if (!MidnightDaysBefore(now, 0, periodStart))
            return 0;
    } else if (code == GvcTimeFrame::kYesterday) {
        if (!MidnightDaysBefore(now, 0, end) || !MidnightDaysBefore(now, 1, periodStart))
            return 0;
    } else if (code == GvcTimeFrame::kAllDays) {
        periodStart = startTicks;
    } else if (code > GvcTimeFrame::kLastDaysBase) {
        // kLastDaysBase + 7 starts at midnight six days back, covering today and six earlier days.
        const ULONGLONG back = static_cast<ULONGLONG>(code) - GvcTimeFrame::kLastDaysBase - 1;
        if (!MidnightDaysBefore(now, back, periodStart))
            periodStart = 0;  // the period reaches back beyond every date
    }
    if (startTicks >= end)
        return 0;
    // Codes not handled above leave periodStart at now, so from reaches end and the answer is 0.
    const ULONGLONG from = startTicks > periodStart ? startTicks : periodStart;
    if (from >= end)
        return 0;
    // The span is truncated to whole minutes.
    return static_cast<ULONG>((end - from) / kTicksPerSecond / 60);
}

}  // namespace GvcLogTimeFrame
