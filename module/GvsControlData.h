#pragma once

#include <string>
#include <vector>

namespace Halden {

// An extra website of a user's filter.
struct OptionalSite {
    std::wstring website;
    bool allowed = false;  // false: blocked

    bool operator==(const OptionalSite& other) const
    {
        return website == other.website && allowed == other.allowed;
    }
};

// An allowed internet period, the texts as received (day name, start time, end time).
struct ScheduleEntry {
    std::wstring day;
    std::wstring start;
    std::wstring end;

    bool operator==(const ScheduleEntry& other) const
    {
        return day == other.day && start == other.start && end == other.end;
    }
};

// One protected user's control data: age range, blocked content categories, extra websites
// and internet time, with its JSON form. The same text is the body of the control-data
// messages and the value stored per user; a partial text merges into a record section by
// section, and the three flags say which sections the last parse brought.
//
// A value type: each handler makes its own. A default record is the reset one with the three
// flags set.
class CGvsControlData {
public:
    // The number of half hours in a row of the access grid, and of rows.
    static constexpr size_t kSlotsPerDay = 48;
    static constexpr size_t kDays = 7;
    static constexpr size_t kRawTimeLength = kSlotsPerDay * kDays;

    CGvsControlData();
    // The default record, then the text parsed into it; the record is valid when `user` is
    // non-empty, whatever the parse said.
    explicit CGvsControlData(const std::wstring& json);

    void reset();
    // False for an unparsable text, a text without "user", a "required" section without
    // "age_range" or a "usertimes" section without "alltimes"; sections read before the
    // failure stay as read.
    bool fromJSON(const std::wstring& json);
    // The compact JSON form. With times limited and no schedule, `allTimes` becomes true unless
    // the raw grid is a valid one.
    std::wstring getJSON();
    // {"user": the identifier} only.
    std::wstring getUserJSON() const;

    // 1 to 6 for the age range names, -1 for any other text.
    int getAgeGroup() const;
    // The access grid: 7 rows of 48 characters, '1' where the internet is allowed. Throws
    // std::out_of_range for a schedule time whose digits do not fit 32 bits.
    std::vector<std::wstring> getSchedule() const;

    // The grid row of a day name: Mo 1 ... Sa 6, anything else (Sunday included) 0.
    static int getDayIndex(const ScheduleEntry& entry);
    // The half hour a time text starts: "930", "09:30", "9:30 AM" and "2130" are clock times;
    // 2400 gives 48. Throws std::out_of_range when the digits do not fit 32 bits.
    static int getTimeSlot(const std::wstring& time);

    bool operator==(const CGvsControlData& other) const;
    bool operator!=(const CGvsControlData& other) const { return !(*this == other); }

    bool requiredChanged = true;
    bool optionalChanged = true;
    bool calendarChanged = true;
    std::wstring user;
    std::wstring ageRange;
    std::vector<std::wstring> blockedIds;  // categories by identifier
    std::vector<std::wstring> blocked;     // categories by name
    std::vector<OptionalSite> sites;
    bool blockPotential = true;
    std::vector<ScheduleEntry> schedule;
    bool allTimes = true;
    std::wstring rawTime;  // the whole grid, row after row, or empty

private:
    // Each returns false when the section ends the parse.
    bool readRequired(const std::wstring& section);
    void readOptional(const std::wstring& section);
    bool readUserTimes(const std::wstring& section);

    std::wstring requiredJSON() const;
    std::wstring optionalJSON() const;
    std::wstring userTimesJSON();
};

}  // namespace Halden
