/*
 * Holds one user's parental-control record and converts it to and from the JSON text of the
 * control-data messages. fromJSON requires "user", then passes each section that is present to its
 * reader. Each reader first sets its changed flag and clears its own fields, so a section that
 * arrives replaces that part of the record and an absent one leaves it alone. getJSON rebuilds the
 * text from the three section writers. getSchedule turns the times into the 7 by 48 access grid,
 * using getDayIndex and getTimeSlot to map day names and clock texts to rows and columns.
 */
#include "GvsControlData.h"

#include <windows.h>

#include <algorithm>
#include <iterator>

#include "JSONParser.h"
#include "Logging.h"

namespace Halden {

namespace {

constexpr wchar_t kLogFile[] = L"GvsControlData";

// Default times of a schedule entry that gives none: the morning up to 11:30.
constexpr wchar_t kDefaultStart[] = L"0";
// The default end "1130" falls in slot 2 * 11 + 30 / 30 = 23, so a period with the default times
// covers slots 0 to 22.
constexpr wchar_t kDefaultEnd[] = L"1130";

bool EqualsNoCase(const std::wstring& left, const wchar_t* right)
{
    // Ordinal comparison that ignores case; the length -1 makes the right text run to its NUL, so
    // "MO" matches "Mo" and "Mon" does not.
    return ::CompareStringOrdinal(left.c_str(), static_cast<int>(left.size()), right, -1, TRUE) == CSTR_EQUAL;
}

// A grid text the store can take: the full length, and only the characters 0 and 1.
bool IsValidRawTime(const std::wstring& raw)
{
    return raw.size() == CGvsControlData::kRawTimeLength &&
           std::all_of(raw.begin(), raw.end(), [](wchar_t c) { return c == L'0' || c == L'1'; });
}

// An array member that is read whole or not at all.
bool ReadStringArray(JSONParser& document, const wchar_t* key, std::vector<std::wstring>& out)
{
    // Read into a local first, so a failed read cannot leave `out` partly filled.
    std::vector<std::wstring> values;
    if (!document.getStringArray(key, values, L""))
        return false;
    out = std::move(values);
    return true;
}

}  // namespace

CGvsControlData::CGvsControlData() = default;

CGvsControlData::CGvsControlData(const std::wstring& json)
{
    fromJSON(json);
}

// Restores the default data but leaves the three changed flags as they are.
void CGvsControlData::reset()
{
    user.clear();
    ageRange.clear();
    blockedIds.clear();
    blocked.clear();
    sites.clear();
    schedule.clear();
    rawTime.clear();
    blockPotential = true;
    allTimes = true;
}

bool CGvsControlData::fromJSON(const std::wstring& json)
{
    JSONParser document;
    std::wstring identifier;
    // Without a parsable text and a string "user", the record is left untouched and false comes
    // back.
    if (!document.parse(json) || !document.getString(L"user", identifier))
        return false;
    user = std::move(identifier);

    std::wstring section;
    // Each section is optional and a missing one leaves its fields and flag as they were. A
    // failing "required" or "usertimes" section ends the parse with the later sections unread.
    if (document.getValueText(L"required", section) && !readRequired(section))
        return false;
    if (document.getValueText(L"optional", section))
        readOptional(section);
    if (document.getValueText(L"usertimes", section) && !readUserTimes(section))
        return false;
    return true;
}

bool CGvsControlData::readRequired(const std::wstring& section)
{
    // The flag is set and the fields are cleared before the parse, so even an unparsable section
    // counts as received, empties this part and returns true.
    requiredChanged = true;
    ageRange.clear();
    blocked.clear();
    blockedIds.clear();
    JSONParser document;
    if (!document.parse(section))
        return true;
    if (!document.getString(L"age_range", ageRange))
        return false;
    // Names win over identifiers: "blockedids" is read only when "blocked" is not, so this section
    // fills at most one of the two lists.
    if (!ReadStringArray(document, L"blocked", blocked))
        ReadStringArray(document, L"blockedids", blockedIds);
    return true;
}

void CGvsControlData::readOptional(const std::wstring& section)
{
    // blockPotential is not reset here, so a section without "blockpotential" keeps the earlier
    // value.
    optionalChanged = true;
    sites.clear();
    JSONParser document;
    if (!document.parse(section))
        return;
    document.getBool(L"blockpotential", blockPotential);
    std::vector<std::wstring> elements;
    if (!document.getObjectArray(L"optionalsites", elements))
        return;
    for (const std::wstring& element : elements) {
        JSONParser site;
        OptionalSite entry;
        // An element that does not parse or has no "website" is dropped, and the rest of the list
        // is still read.
        if (!site.parse(element) || !site.getString(L"website", entry.website))
            continue;
        // A site that does not say it is allowed stays blocked.
        site.getBool(L"allowed", entry.allowed);
        sites.push_back(std::move(entry));
    }
}

bool CGvsControlData::readUserTimes(const std::wstring& section)
{
    calendarChanged = true;
    schedule.clear();
    rawTime.clear();
    // Set back to unlimited first, so an unparsable section means all times are allowed.
    allTimes = true;
    JSONParser document;
    if (!document.parse(section))
        return true;
    bool all = true;
    if (!document.getBool(L"alltimes", all))
        return false;
    allTimes = all;
    if (allTimes)
        return true;

    std::vector<std::wstring> elements;
    // A "schedule" array takes precedence over "rawtime". An empty array leaves allTimes false
    // with no periods, which getSchedule turns into a grid of all '0'.
    if (document.getObjectArray(L"schedule", elements)) {
        for (const std::wstring& element : elements) {
            JSONParser period;
            // Each entry starts with the default morning, so a period giving only "day" covers
            // 00:00 to 11:30; an entry without "day" is skipped.
            ScheduleEntry entry{L"", kDefaultStart, kDefaultEnd};
            if (!period.parse(element) || !period.getString(L"day", entry.day))
                continue;
            period.getString(L"start", entry.start);
            period.getString(L"end", entry.end);
            schedule.push_back(std::move(entry));
        }
        return true;
    }
    // Only the length is checked here (7 * 48 = 336), and a missing or wrong-length grid falls
    // back to unlimited time. Its characters are checked in userTimesJSON.
    if (!document.getString(L"rawtime", rawTime) || rawTime.size() != kRawTimeLength) {
        rawTime.clear();
        allTimes = true;
    }
    return true;
}

// Not const because writing the times can set allTimes. "required" is written only with an age
// range, while "usertimes" is always written.
std::wstring CGvsControlData::getJSON()
{
    JSONParser document;
    document.setString(L"user", user);
    if (!ageRange.empty())
        document.setRawValue(L"required", requiredJSON().c_str());
    // Search filtering switched off is a setting of its own, kept even without sites.
    if (!sites.empty() || !blockPotential)
        document.setRawValue(L"optional", optionalJSON().c_str());
    document.setRawValue(L"usertimes", userTimesJSON().c_str());
    return document.serialize();
}

std::wstring CGvsControlData::requiredJSON() const
{
    JSONParser section;
    section.setString(L"age_range", ageRange);
    if (!blocked.empty())
        section.setStringArray(L"blocked", blocked);
    else if (!blockedIds.empty())
        section.setStringArray(L"blockedids", blockedIds);
    return section.serialize();
}

std::wstring CGvsControlData::optionalJSON() const
{
    JSONParser section;
    section.setBool(L"blockpotential", blockPotential);
    // Starts the member as an empty array so the section carries "optionalsites":[] even without
    // sites; each site is then appended as serialized text.
    section.setRawValue(L"optionalsites", L"[]");
    for (const OptionalSite& site : sites) {
        JSONParser element;
        element.setString(L"website", site.website);
        element.setBool(L"allowed", site.allowed);
        section.appendRawValue(L"optionalsites", element.serialize().c_str());
    }
    // Once, whole: the section is as long as the list, and a line per site grew with its square.
    const std::wstring text = section.serialize();
    if (!sites.empty())
        VLOG(4, kLogFile, L"Halden::CGvsControlData::getJSON", L"in getjson added the rawstring: %ls", text.c_str());
    return text;
}

std::wstring CGvsControlData::userTimesJSON()
{
    JSONParser section;
    section.setBool(L"alltimes", allTimes);
    if (allTimes)
        return section.serialize();

    if (!schedule.empty()) {
        section.setRawValue(L"schedule", L"[]");
        for (const ScheduleEntry& entry : schedule) {
            // Both times always go with the day: a period written without them would read
            // back as the default morning.
            JSONParser element;
            element.setString(L"day", entry.day);
            element.setString(L"start", entry.start);
            element.setString(L"end", entry.end);
            section.appendRawValue(L"schedule", element.serialize().c_str());
        }
        return section.serialize();
    }
    // The section already says "alltimes":false. Setting the member here changes only the record,
    // and the member goes back to false below when the raw grid is valid.
    allTimes = true;
    if (IsValidRawTime(rawTime)) {
        section.setString(L"rawtime", rawTime);
        allTimes = false;
    } else {
        // "alltimes" stays false: with an empty schedule the stored copy reads back as the
        // grid without allowed time that the store was given.
        section.setRawValue(L"schedule", L"[]");
    }
    return section.serialize();
}

std::wstring CGvsControlData::getUserJSON() const
{
    JSONParser document;
    document.setString(L"user", user);
    return document.serialize();
}

int CGvsControlData::getAgeGroup() const
{
    // The position plus one gives the group, so "9-12" at index 2 gives 3; the match ignores case.
    static const wchar_t* const kAgeRanges[] = {L"Under5", L"6-8", L"9-12", L"13-15", L"16-18", L"custom"};
    for (size_t index = 0; index < std::size(kAgeRanges); ++index) {
        if (EqualsNoCase(ageRange, kAgeRanges[index]))
            return static_cast<int>(index) + 1;
    }
    return -1;
}

int CGvsControlData::getDayIndex(const ScheduleEntry& entry)
{
    static const wchar_t* const kDays[] = {L"Mo", L"Tu", L"We", L"Th", L"Fr", L"Sa"};
    for (size_t index = 0; index < std::size(kDays); ++index) {
        if (EqualsNoCase(entry.day, kDays[index]))
            return static_cast<int>(index) + 1;
    }
    return 0;
}

int CGvsControlData::getTimeSlot(const std::wstring& time)
{
    std::wstring digits;
    // Colons are skipped and the first other non-digit ends the digits, so "9:30 PM" yields "930";
    // the suffix is then searched for in the whole text.
    for (const wchar_t c : time) {
        if (c == L':')
            continue;
        if (c < L'0' || c > L'9')
            break;
        digits += c;
    }
    if (digits.empty())
        return 0;
    int value = std::stoi(digits);  // std::out_of_range past 32 bits
    // PM moves a morning value into the afternoon (930 becomes 2130), and AM moves 12xx to 0xx
    // (1215 becomes 15, slot 0).
    if (time.find(L"PM") != std::wstring::npos && value < 1200)
        value += 1200;
    if (time.find(L"AM") != std::wstring::npos && value >= 1200)
        value -= 1200;
    // Each hour gives two slots and the minutes add one from the half hour on: 2130 gives 2 * 21 +
    // 30 / 30 = 43.
    return 2 * (value / 100) + (value % 100) / 30;
}

std::vector<std::wstring> CGvsControlData::getSchedule() const
{
    // Every row starts all allowed or all blocked, according to allTimes.
    std::vector<std::wstring> rows(kDays, std::wstring(kSlotsPerDay, allTimes ? L'1' : L'0'));
    // A full-length raw grid is used as is, row after row, ahead of both allTimes and the
    // schedule.
    if (rawTime.size() == kRawTimeLength) {
        for (size_t row = 0; row < kDays; ++row)
            rows[row] = rawTime.substr(row * kSlotsPerDay, kSlotsPerDay);
        return rows;
    }
    if (allTimes)
        return rows;
    // Each period marks the slots from its start up to, but not including, its end. "8:00" to
    // "12:30" marks 16 to 24, and an end before the start marks nothing.
    for (const ScheduleEntry& entry : schedule) {
        std::wstring& row = rows[getDayIndex(entry)];
        // Times past the end of the day end at midnight.
        const int from = std::min(getTimeSlot(entry.start), static_cast<int>(kSlotsPerDay));
        const int to = std::min(getTimeSlot(entry.end), static_cast<int>(kSlotsPerDay));
        for (int slot = from; slot < to; ++slot)
            row[slot] = L'1';
    }
    return rows;
}

bool CGvsControlData::operator==(const CGvsControlData& other) const
{
    // The changed flags are part of equality, so the same data with a different parse history
    // compares unequal.
    return requiredChanged == other.requiredChanged && optionalChanged == other.optionalChanged &&
           calendarChanged == other.calendarChanged && user == other.user && ageRange == other.ageRange &&
           blockedIds == other.blockedIds && blocked == other.blocked && sites == other.sites &&
           blockPotential == other.blockPotential && schedule == other.schedule && allTimes == other.allTimes &&
           rawTime == other.rawTime;
}

}  // namespace Halden
