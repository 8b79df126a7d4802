#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The local days and the part of a running session that a time-frame code covers, from the
// local time `now`.
namespace GvcLogTimeFrame {

// "%d%02d%02d" of the date: the name of a day storage.
std::wstring DayName(const SYSTEMTIME& date);

// The day names of every code but 2 (all days, which only the file can list): today for 0,
// yesterday for 1, the last (code - 100) days newest first for 101 and above, none for the
// rest. The list ends early where no earlier date exists. May throw std::bad_alloc.
std::vector<std::wstring> BuildDayNames(const SYSTEMTIME& now, LONG code);

// Whole minutes of a session that started at `start` and still runs, within the period of
// the code (from the start itself for 2); 0 for codes without days and for a start that is
// not before the period's end.
ULONG GetSessionMinutes(const SYSTEMTIME& start, LONG code, const SYSTEMTIME& now);

}  // namespace GvcLogTimeFrame
