/*
 * Converts a weekly calendar between 336 half-hour flags, the 2016-character stored text and seven
 * 95-character interface rows. DayRow builds one row from a per-half-hour predicate, so reading
 * stored text and making the default rows share one layout.
 */
#include "CalendarText.h"

namespace {

constexpr wchar_t kAllowedHalfHour[] = L"111111";
constexpr wchar_t kBlockedHalfHour[] = L"000000";

// A day's interface row from a reader of its half-hours' flags.
template <typename IsAllowed>
std::wstring DayRow(IsAllowed isAllowed)
{
    std::wstring row;
    row.reserve(CCalendarText::kDayRowLength);
    // 48 flags with a comma before each flag but the first give 48 + 47 = 95 characters.
    for (size_t halfHour = 0; halfHour < CCalendarText::kHalfHoursPerDay; ++halfHour) {
        if (halfHour != 0)
            row += L',';
        row += isAllowed(halfHour) ? L'1' : L'0';
    }
    return row;
}

}  // namespace

std::wstring CCalendarText::Write(const HalfHours& allowed)
{
    std::wstring text;
    text.reserve(kLength);
    for (bool halfHour : allowed)
        text += halfHour ? kAllowedHalfHour : kBlockedHalfHour;
    return text;
}

std::wstring CCalendarText::AllAllowed()
{
    return std::wstring(kLength, L'1');
}

bool CCalendarText::ReadDayRows(std::wstring_view stored, std::vector<std::wstring>& rows, bool& allAllowed)
{
    if (stored.size() < kLength)
        return false;
    bool every = true;
    std::vector<std::wstring> days;
    for (size_t day = 0; day < kDays; ++day) {
        days.push_back(DayRow([&](size_t halfHour) {
            // Example: day 1, half-hour 2 starts at (1*48+2)*6 = 300 and covers characters 300 to
            // 305.
            const size_t at = (day * kHalfHoursPerDay + halfHour) * kCharactersPerHalfHour;
            const bool allowed = stored.substr(at, kCharactersPerHalfHour).find(L'0') == std::wstring_view::npos;
            // The predicate runs once for each of the 336 half-hours, so `every` has seen them all
            // before it is copied out.
            every = every && allowed;
            return allowed;
        }));
    }
    // Rows are appended only once all seven are built, and `allAllowed` is set after them.
    rows.insert(rows.end(), days.begin(), days.end());
    allAllowed = every;
    return true;
}

std::vector<std::wstring> CCalendarText::AllAllowedDayRows()
{
    return std::vector<std::wstring>(kDays, DayRow([](size_t) { return true; }));
}

bool CCalendarText::ReadHalfHours(const std::vector<std::wstring>& rows, HalfHours& allowed)
{
    if (rows.size() < kDays)
        return false;
    // Filled in a local copy, so a row of the wrong length returns false with `allowed` untouched.
    HalfHours read{};
    for (size_t day = 0; day < kDays; ++day) {
        const std::wstring& row = rows[day];
        if (row.size() != kDayRowLength)
            return false;
        for (size_t halfHour = 0; halfHour < kHalfHoursPerDay; ++halfHour)
            read[day * kHalfHoursPerDay + halfHour] = row[2 * halfHour] != L'0';
    }
    allowed = read;
    return true;
}
