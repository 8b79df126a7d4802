#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A weekly internet-access calendar in its two text forms.
//
// Stored form (user setting 210, age-group default 223): 7 days x 48 half-hours x 6 characters,
// 2016 characters; days in the order of the rows the user interface sends, half-hours in order.
// Writers store "111111" for an allowed half-hour and "000000" for a blocked one; a half-hour
// reads as allowed when none of its six characters is '0'.
//
// Interface form of one day: its 48 flags '1' (allowed) or '0' (blocked) joined by commas, 95
// characters.
class CCalendarText {
public:
    static constexpr size_t kDays = 7;
    static constexpr size_t kHalfHoursPerDay = 48;
    static constexpr size_t kHalfHours = kDays * kHalfHoursPerDay;
    static constexpr size_t kCharactersPerHalfHour = 6;
    static constexpr size_t kLength = kHalfHours * kCharactersPerHalfHour;  // 2016
    static constexpr size_t kDayRowLength = 2 * kHalfHoursPerDay - 1;          // 95

    // Whether each half-hour of the week is allowed, days in order.
    using HalfHours = std::array<bool, kHalfHours>;

    // The stored form of a calendar.
    static std::wstring Write(const HalfHours& allowed);
    // The stored form in which every half-hour is allowed: 2016 '1' characters.
    static std::wstring AllAllowed();

    // Appends the seven interface rows of a stored calendar, read from its first kLength
    // characters; `allAllowed` tells whether every half-hour is allowed. False, and nothing
    // changed, when the text is shorter than kLength.
    static bool ReadDayRows(std::wstring_view stored, std::vector<std::wstring>& rows, bool& allAllowed);
    // The seven interface rows of a calendar that was never written: every half-hour allowed.
    static std::vector<std::wstring> AllAllowedDayRows();

    // The half-hours of the first seven interface rows. Of each row only the characters at the
    // even positions are flags ('0' blocked, anything else allowed); the separators between
    // them are not looked at. False, and nothing changed, when there are fewer than seven rows
    // or one of the seven is not kDayRowLength characters long.
    static bool ReadHalfHours(const std::vector<std::wstring>& rows, HalfHours& allowed);
};
