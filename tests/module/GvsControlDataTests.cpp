/*
 * Tests CGvsControlData with GoogleTest. They cover its static time and day parsers and its age
 * groups, the seven-row access grid that getSchedule builds, fromJSON's section-by-section reading
 * of a body, and getJSON's writing together with its log line. Each case starts from a default
 * record changed by a lambda through Record, so an expectation names only the fields that differ
 * from the defaults. Whole records are compared with ==, and the parameterised suites print most
 * cases by name through the PrintTo overloads.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "GvsControlData.h"
#include "GvsControlDataPrinting.h"
#include "sdk/LogCapture.h"

using Halden::CGvsControlData;
using Halden::OptionalSite;
using Halden::ScheduleEntry;
using testing::ElementsAre;

namespace {

// The default record changed by `edit`.
CGvsControlData Record(const std::function<void(CGvsControlData&)>& edit)
{
    // Default-constructed first, so edit sees and keeps every default it does not touch.
    CGvsControlData record;
    edit(record);
    return record;
}

// Repeat(L"01", 168) gives the 336-character grids used below.
std::wstring Repeat(const std::wstring& part, size_t times)
{
    std::wstring text;
    for (size_t i = 0; i < times; ++i)
        text += part;
    return text;
}

// A grid whose rows all hold '0' except the given half hours of one row.
std::vector<std::wstring> GridWith(int row, int from, int to)
{
    // Seven rows of 48 half hours, with slots from to to-1 of one row set, so GridWith(0, 0, 0) is
    // the all-zero grid.
    std::vector<std::wstring> rows(7, std::wstring(48, L'0'));
    for (int slot = from; slot < to; ++slot)
        rows[row][slot] = L'1';
    return rows;
}

// ---------------------------------------------------------------------------------------------
// Time texts, day names and age ranges.

struct SlotCase {
    const wchar_t* time;
    int slot;
};

// Prints the time text so a failing instance names its input.
void PrintTo(const SlotCase& c, std::ostream* out)
{
    *out << '"' << Halden::NarrowForTest(c.time) << '"';
}

class TimeSlotTest : public testing::TestWithParam<SlotCase> {};

TEST_P(TimeSlotTest, TimeTextGivesItsHalfHour)
{
    EXPECT_EQ(CGvsControlData::getTimeSlot(GetParam().time), GetParam().slot);
}

// The expected slots fit hundreds times two, plus one for thirty or more: 0929 gives 9*2+0 = 18,
// 0099 gives 0*2+1*3 = 3, and 2147483647 gives 21474836*2+1. "1:00 pm" in lower case gets the slot
// of 0100, which is 2, and "12:xx AM" lands in the first hour. "2400" gives 48, one past a row's
// last slot. Texts with no digits, or with a space among them, give 0.
INSTANTIATE_TEST_SUITE_P(Texts, TimeSlotTest,
                         testing::Values(SlotCase{L"0", 0}, SlotCase{L"0929", 18}, SlotCase{L"0930", 19},
                                         SlotCase{L"9:30 AM", 19}, SlotCase{L"12:00 AM", 0},
                                         SlotCase{L"12:45 AM", 1}, SlotCase{L"12:00 PM", 24},
                                         SlotCase{L"1:00 PM", 26}, SlotCase{L"11:59 PM", 47},
                                         SlotCase{L"1130", 23}, SlotCase{L"1200", 24}, SlotCase{L"2359", 47},
                                         SlotCase{L"2400", 48}, SlotCase{L"9:59", 19}, SlotCase{L"::7:", 0},
                                         SlotCase{L"", 0}, SlotCase{L"noon", 0}, SlotCase{L"8 30", 0},
                                         SlotCase{L"1:00 pm", 2}, SlotCase{L"0099", 3},
                                         SlotCase{L"2147483647", 42949672 + 1}));

// 2147483648 is one past INT_MAX, and the twenty-digit text throws even with a PM suffix.
TEST(TimeSlot, DigitsPastThirtyTwoBitsRaiseOutOfRange)
{
    EXPECT_THROW(CGvsControlData::getTimeSlot(L"2147483648"), std::out_of_range);
    EXPECT_THROW(CGvsControlData::getTimeSlot(L"99999999999999999999 PM"), std::out_of_range);
}

TEST(DayIndex, DayNamesGiveTheirRows)
{
    // Only exact two-letter names, in any case, give rows 1 to 6. Su, and everything else,
    // including a full name or a trailing space, gives row 0.
    const std::pair<const wchar_t*, int> cases[] = {
        {L"Mo", 1}, {L"Tu", 2}, {L"We", 3}, {L"Th", 4}, {L"Fr", 5}, {L"Sa", 6}, {L"mo", 1}, {L"SA", 6},
        {L"tH", 4}, {L"Su", 0}, {L"", 0},   {L"Monday", 0}, {L"M", 0}, {L"Mo ", 0}};
    for (const auto& [day, row] : cases)
        EXPECT_EQ(CGvsControlData::getDayIndex(ScheduleEntry{day, L"0", L"1"}), row)
            << Halden::NarrowForTest(day);
}

TEST(AgeGroup, NamesGiveTheirGroupsWhateverTheirCase)
{
    // Only the six exact names match, in any case. An inner or trailing space, an empty text or an
    // unknown range gives -1.
    const std::pair<const wchar_t*, int> cases[] = {
        {L"Under5", 1}, {L"6-8", 2},     {L"9-12", 3},    {L"13-15", 4}, {L"16-18", 5}, {L"custom", 6},
        {L"UNDER5", 1}, {L"CUSTOM", 6}, {L"Under 5", -1}, {L"", -1},    {L"6-9", -1},  {L"Under5 ", -1}};
    for (const auto& entry : cases)
        EXPECT_EQ(Record([&](CGvsControlData& r) { r.ageRange = entry.first; }).getAgeGroup(), entry.second)
            << Halden::NarrowForTest(entry.first);
}

// ---------------------------------------------------------------------------------------------
// The access grid.

struct GridCase {
    const char* name;
    std::vector<ScheduleEntry> schedule;
    std::vector<std::wstring> rows;
};

void PrintTo(const GridCase& c, std::ostream* out)
{
    *out << c.name;
}

class AccessGridTest : public testing::TestWithParam<GridCase> {};

TEST_P(AccessGridTest, ScheduleSetsItsHalfHoursOnly)
{
    const CGvsControlData record = Record([](CGvsControlData& r) {
        // allTimes off, so the grid comes from the schedule instead of being all '1'.
        r.allTimes = false;
        r.schedule = GetParam().schedule;
    });
    EXPECT_EQ(record.getSchedule(), GetParam().rows);
}

// The union of 0800-1000 (slots 16-19) and 0900-1200 (slots 18-23) on Monday: the overlap is set
// once, and the row reads 16 to 23.
std::vector<std::wstring> TwoPeriodsOnMonday()
{
    std::vector<std::wstring> rows = GridWith(1, 16, 20);
    for (int slot = 18; slot < 24; ++slot)
        rows[1][slot] = L'1';
    return rows;
}

// Ends are exclusive: We 0-1130 sets slots 0 to 22 because 1130 is slot 23, and 3:30 PM is 1530,
// slot 31, so Friday gets 26 to 30. An empty or reversed period sets nothing. "Sunday" is no
// two-letter name, so it falls to row 0. Times past 2400 are cut at the row's end, not carried
// into the next day.
INSTANTIATE_TEST_SUITE_P(
    Schedules, AccessGridTest,
    testing::Values(GridCase{"DefaultTimes", {{L"We", L"0", L"1130"}}, GridWith(3, 0, 23)},
                    GridCase{"EveningToMidnight", {{L"Sa", L"2200", L"2400"}}, GridWith(6, 44, 48)},
                    GridCase{"SundayIsRowZero", {{L"Sunday", L"0800", L"0900"}}, GridWith(0, 16, 18)},
                    GridCase{"ClockTimes", {{L"fr", L"1:00 PM", L"3:30 PM"}}, GridWith(5, 26, 31)},
                    GridCase{"EndBeforeStart", {{L"Tu", L"1800", L"0800"}}, GridWith(0, 0, 0)},
                    GridCase{"EmptyPeriod", {{L"Tu", L"", L""}}, GridWith(0, 0, 0)},
                    GridCase{"Overlapping", {{L"Mo", L"0800", L"1000"}, {L"mo", L"0900", L"1200"}},
                             TwoPeriodsOnMonday()},
                    GridCase{"PastMidnightStaysInTheRow", {{L"Th", L"2300", L"2630"}}, GridWith(4, 46, 48)},
                    GridCase{"WhollyPastMidnight", {{L"Th", L"3000", L"9999"}}, GridWith(0, 0, 0)}),
    [](const testing::TestParamInfo<GridCase>& info) { return std::string(info.param.name); });

TEST(AccessGrid, AllTimesAllowsEveryHalfHour)
{
    // A default record allows all times, so every slot of every row is '1'.
    EXPECT_EQ(CGvsControlData().getSchedule(), std::vector<std::wstring>(7, std::wstring(48, L'1')));
}

TEST(AccessGrid, RawGridIsCopiedRowByRowWhateverAllTimesSays)
{
    std::wstring raw;
    // 336 characters: even rows all '0', odd rows all '1', so a row shifted by one would not
    // match.
    for (int row = 0; row < 7; ++row)
        raw += std::wstring(48, static_cast<wchar_t>(L'0' + row % 2));
    for (const bool allTimes : {true, false}) {
        const auto rows = Record([&](CGvsControlData& r) {
                              r.allTimes = allTimes;
                              r.rawTime = raw;
                              // A schedule and an allTimes that would each give a different grid,
                              // to show the raw text wins over both.
                              r.schedule = {{L"Mo", L"0", L"2400"}};
                          }).getSchedule();
        ASSERT_EQ(rows.size(), 7u);
        for (size_t row = 0; row < 7; ++row)
            EXPECT_EQ(rows[row], raw.substr(row * 48, 48));
    }
}

TEST(AccessGrid, RawGridOfTheWrongLengthReadsAsAllTimes)
{
    // 300 characters instead of 336, and the parser is expected to drop the text and turn allTimes
    // back on.
    const CGvsControlData record(LR"({"user":"u","usertimes":{"alltimes":false,"rawtime":")" + Repeat(L"0", 300) +
                                 LR"("}})");
    EXPECT_TRUE(record.allTimes);
    EXPECT_TRUE(record.rawTime.empty());
    EXPECT_EQ(record.getSchedule(), std::vector<std::wstring>(7, std::wstring(48, L'1')));
}

TEST(AccessGrid, TimeOutOfRangeRaisesOutOfRange)
{
    const CGvsControlData record = Record([](CGvsControlData& r) {
        r.allTimes = false;
        // An end time too large for an int, and getSchedule lets out_of_range through rather than
        // clipping it.
        r.schedule = {{L"Mo", L"0", L"123456789012"}};
    });
    EXPECT_THROW(record.getSchedule(), std::out_of_range);
}

// ---------------------------------------------------------------------------------------------
// Reading the JSON form.

struct ParseCase {
    const char* name;
    std::wstring json;
    bool parsed;
    std::function<void(CGvsControlData&)> expected;  // applied to the default record
};

void PrintTo(const ParseCase& c, std::ostream* out)
{
    *out << c.name;
}

class ControlDataParseTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ControlDataParseTest, TextGivesItsRecord)
{
    CGvsControlData record;
    // Both the result and the record left behind are checked, so a failed parse also shows what it
    // read before stopping.
    EXPECT_EQ(record.fromJSON(GetParam().json), GetParam().parsed);
    EXPECT_EQ(record, Record(GetParam().expected));
}

// Has all four sections, two sites and a Saturday entry carrying only its day.
const std::wstring kFullBody =
    LR"({"user":"S-1-5-21-1","required":{"age_range":"9-12","blocked":["Violence","Gambling"]},)"
    LR"("optional":{"blockpotential":false,"optionalsites":[{"website":"a.example","allowed":true},)"
    LR"({"website":"b.example","allowed":false}]},)"
    LR"("usertimes":{"alltimes":false,"schedule":[{"day":"Mo","start":"0800","end":"1200"},{"day":"Sa"}]}})";

// The record kFullBody reads to: Saturday's missing times become 0 and 1130.
void FullRecord(CGvsControlData& r)
{
    r.user = L"S-1-5-21-1";
    r.ageRange = L"9-12";
    r.blocked = {L"Violence", L"Gambling"};
    r.blockPotential = false;
    r.sites = {{L"a.example", true}, {L"b.example", false}};
    r.allTimes = false;
    r.schedule = {{L"Mo", L"0800", L"1200"}, {L"Sa", L"0", L"1130"}};
}

// NotJson and NoUser leave the defaults. Without age_range the parse fails after user is read, and
// the later sections stay unread. A section given as a string or null parses as empty, and a
// missing alltimes fails the parse. With alltimes true, schedule and rawtime are both ignored. A
// number inside the schedule leaves the record's times at their defaults.
INSTANTIATE_TEST_SUITE_P(
    Bodies, ControlDataParseTest,
    testing::Values(
        ParseCase{"Full", kFullBody, true, FullRecord},
        ParseCase{"UserOnly", LR"({"user":"u"})", true, [](CGvsControlData& r) { r.user = L"u"; }},
        ParseCase{"NotJson", L"{\"user\":", false, [](CGvsControlData&) {}},
        ParseCase{"NoUser", LR"({"required":{"age_range":"6-8"}})", false, [](CGvsControlData&) {}},
        ParseCase{"UserNotAString", LR"({"user":7,"required":{"age_range":"6-8"}})", false,
                  [](CGvsControlData&) {}},
        ParseCase{"BlockedWinsOverIds", LR"({"user":"u","required":{"age_range":"6-8","blocked":["a"],"blockedids":["1"]}})",
                  true,
                  [](CGvsControlData& r) {
                      // blockedids is left unread when blocked is a usable list.
                      r.user = L"u";
                      r.ageRange = L"6-8";
                      r.blocked = {L"a"};
                  }},
        ParseCase{"IdsWhenBlockedIsNoList", LR"({"user":"u","required":{"age_range":"6-8","blocked":3,"blockedids":["1","2"]}})",
                  true,
                  [](CGvsControlData& r) {
                      // A blocked value that is no list lets blockedids be read instead.
                      r.user = L"u";
                      r.ageRange = L"6-8";
                      r.blockedIds = {L"1", L"2"};
                  }},
        ParseCase{"ListWithANumberIsReadWholeOrNotAtAll",
                  LR"({"user":"u","required":{"age_range":"6-8","blocked":["a",1],"blockedids":["1",2]}})", true,
                  [](CGvsControlData& r) {
                      // One number in a list drops the whole list, for blocked and blockedids
                      // alike, yet the parse succeeds.
                      r.user = L"u";
                      r.ageRange = L"6-8";
                  }},
        ParseCase{"NoAgeRangeStopsBeforeLaterSections",
                  LR"({"user":"u","required":{"blocked":["a"]},"optional":{"blockpotential":false},"usertimes":{"alltimes":false,"schedule":[{"day":"Mo"}]}})",
                  false, [](CGvsControlData& r) { r.user = L"u"; }},
        ParseCase{"SectionThatIsNoJsonIsEmptied", LR"({"user":"u","required":"not json","optional":null})", true,
                  [](CGvsControlData& r) { r.user = L"u"; }},
        ParseCase{"SiteWithoutWebsiteIsDropped",
                  LR"({"user":"u","optional":{"optionalsites":[{"allowed":true},{"website":"c.example","allowed":true}]}})",
                  true,
                  [](CGvsControlData& r) {
                      // An entry without website is dropped, and the rest of the list is kept.
                      r.user = L"u";
                      r.sites = {{L"c.example", true}};
                  }},
        ParseCase{"SiteWithoutAllowedIsBlocked",
                  LR"({"user":"u","optional":{"optionalsites":[{"website":"c.example"},{"website":"d.example","allowed":"yes"}]}})",
                  true,
                  [](CGvsControlData& r) {
                      // An allowed that is missing, or not a bool like "yes", reads as false.
                      r.user = L"u";
                      r.sites = {{L"c.example", false}, {L"d.example", false}};
                  }},
        ParseCase{"NumberAmongSitesGivesNoSites",
                  LR"({"user":"u","optional":{"blockpotential":false,"optionalsites":[{"website":"c.example"},5]}})",
                  true,
                  [](CGvsControlData& r) {
                      // A number among the sites empties the list, but blockpotential beside it is
                      // still read.
                      r.user = L"u";
                      r.blockPotential = false;
                  }},
        ParseCase{"NoAllTimesFails", LR"({"user":"u","usertimes":{"schedule":[{"day":"Mo"}]}})", false,
                  [](CGvsControlData& r) { r.user = L"u"; }},
        ParseCase{"EntryWithoutDayIsSkippedAndTimesDefault",
                  LR"({"user":"u","usertimes":{"alltimes":false,"schedule":[{"start":"1"},{"day":"We","end":"1500"},{"day":"Th","start":5}]}})",
                  true,
                  [](CGvsControlData& r) {
                      // The first entry has no day and is skipped. A missing start reads as 0, a
                      // missing end as 1130, and a non-string start (5) as 0.
                      r.user = L"u";
                      r.allTimes = false;
                      r.schedule = {{L"We", L"0", L"1500"}, {L"Th", L"0", L"1130"}};
                  }},
        ParseCase{"RawGridWhenNoSchedule",
                  LR"({"user":"u","usertimes":{"alltimes":false,"rawtime":")" + Repeat(L"01", 168) + LR"("}})", true,
                  [](CGvsControlData& r) {
                      // With no schedule, a 336-character rawtime is kept as it is.
                      r.user = L"u";
                      r.allTimes = false;
                      r.rawTime = Repeat(L"01", 168);
                  }},
        ParseCase{"RawGridCharactersAreNotChecked",
                  LR"({"user":"u","usertimes":{"alltimes":false,"rawtime":")" + Repeat(L"x", 336) + LR"("}})", true,
                  [](CGvsControlData& r) {
                      // Here only the length counts, so 336 'x' are kept. The characters are
                      // judged only when the record is written.
                      r.user = L"u";
                      r.allTimes = false;
                      r.rawTime = Repeat(L"x", 336);
                  }},
        ParseCase{"ScheduleWithANumberFallsBackToRawGrid",
                  LR"({"user":"u","usertimes":{"alltimes":false,"schedule":[{"day":"Mo"},1]}})", true,
                  [](CGvsControlData& r) { r.user = L"u"; }},
        ParseCase{"AllTimesIgnoresSchedule",
                  LR"({"user":"u","usertimes":{"alltimes":true,"schedule":[{"day":"Mo"}],"rawtime":"1"}})", true,
                  [](CGvsControlData& r) { r.user = L"u"; }}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST(ControlDataParse, ConstructorGivesTheDefaultsUnderTheText)
{
    // An empty schedule with allTimes off gives a record that allows no time, and "[]" gives no
    // user.
    const CGvsControlData record(LR"({"user":"u","usertimes":{"alltimes":false,"schedule":[]}})");
    EXPECT_EQ(record, Record([](CGvsControlData& r) {
                  r.user = L"u";
                  r.allTimes = false;
              }));
    EXPECT_TRUE(CGvsControlData(L"[]").user.empty());
}

TEST(ControlDataParse, ResetKeepsTheFlagsAndRestoresTheDefaults)
{
    CGvsControlData record;
    FullRecord(record);
    record.rawTime = L"1";
    record.blockedIds = {L"1"};
    // The flags are cleared before reset, so the check shows reset leaves them as it found them
    // while every other field returns to its default.
    record.requiredChanged = record.optionalChanged = record.calendarChanged = false;
    record.reset();
    EXPECT_EQ(record, Record([](CGvsControlData& r) { r.requiredChanged = r.optionalChanged = r.calendarChanged = false; }));
}

// An update carries some sections: they replace the stored ones and set their flags, the
// others stay as stored and unflagged.
TEST(ControlDataParse, PartialUpdateMergesIntoTheStoredRecord)
{
    CGvsControlData merged(kFullBody);
    merged.requiredChanged = merged.optionalChanged = merged.calendarChanged = false;
    // Carries only user and optional, so required and usertimes keep their stored values and
    // cleared flags, while optional is replaced whole and flagged again.
    EXPECT_TRUE(merged.fromJSON(LR"({"user":"S-1-5-21-1","optional":{"optionalsites":[{"website":"n.example","allowed":true}]}})"));

    CGvsControlData expected = Record(FullRecord);
    // optionalChanged stays at its default, the value the update's optional section gives it.
    expected.requiredChanged = expected.calendarChanged = false;
    expected.sites = {{L"n.example", true}};  // the switch keeps its stored value
    EXPECT_EQ(merged, expected);
}

// ---------------------------------------------------------------------------------------------
// Writing the JSON form.

struct WriteCase {
    const char* name;
    std::function<void(CGvsControlData&)> record;
    std::wstring json;
    bool allTimesAfter;
};

void PrintTo(const WriteCase& c, std::ostream* out)
{
    *out << c.name;
}

class ControlDataWriteTest : public testing::TestWithParam<WriteCase> {};

TEST_P(ControlDataWriteTest, RecordGivesItsText)
{
    CGvsControlData record = Record(GetParam().record);
    // getJSON can change the record, so allTimesAfter is checked once the text is written.
    EXPECT_EQ(record.getJSON(), GetParam().json);
    EXPECT_EQ(record.allTimes, GetParam().allTimesAfter);
}

// Default writes only user and alltimes. required is left out without an age range, even with
// blocked names, and optional is written when filtering is off even with no sites. Quotes,
// backslashes and newlines are escaped, while é is written as it is.
INSTANTIATE_TEST_SUITE_P(
    Records, ControlDataWriteTest,
    testing::Values(
        WriteCase{"Default", [](CGvsControlData& r) { r.user = L"u"; }, LR"({"user":"u","usertimes":{"alltimes":true}})",
                  true},
        WriteCase{"Full", FullRecord,
                  LR"({"user":"S-1-5-21-1","required":{"age_range":"9-12","blocked":["Violence","Gambling"]},)"
                  LR"("optional":{"blockpotential":false,"optionalsites":[{"website":"a.example","allowed":true},)"
                  LR"({"website":"b.example","allowed":false}]},"usertimes":{"alltimes":false,"schedule":)"
                  LR"([{"day":"Mo","start":"0800","end":"1200"},{"day":"Sa","start":"0","end":"1130"}]}})",
                  false},
        WriteCase{"IdsWhenNoNames",
                  [](CGvsControlData& r) {
                      // With no blocked names, blockedids is written in their place.
                      r.user = L"u";
                      r.ageRange = L"custom";
                      r.blockedIds = {L"12"};
                  },
                  LR"({"user":"u","required":{"age_range":"custom","blockedids":["12"]},"usertimes":{"alltimes":true}})",
                  true},
        WriteCase{"NoAgeRangeNoRequired",
                  [](CGvsControlData& r) {
                      r.user = L"u";
                      r.blocked = {L"a"};
                  },
                  LR"({"user":"u","usertimes":{"alltimes":true}})", true},
        WriteCase{"SearchFilteringOffWithoutSites",
                  [](CGvsControlData& r) {
                      r.user = L"u";
                      r.blockPotential = false;
                  },
                  LR"({"user":"u","optional":{"blockpotential":false,"optionalsites":[]},"usertimes":{"alltimes":true}})",
                  true},
        WriteCase{"NoTimeAllowed",
                  [](CGvsControlData& r) {
                      r.user = L"u";
                      // With no times to write, an empty schedule goes out with alltimes false,
                      // and the record's allTimes reads true afterwards.
                      r.allTimes = false;
                  },
                  LR"({"user":"u","usertimes":{"alltimes":false,"schedule":[]}})", true},
        WriteCase{"ValidRawGrid",
                  [](CGvsControlData& r) {
                      r.user = L"u";
                      r.allTimes = false;
                      // 336 characters of '0' and '1' are written as rawtime, and allTimes stays
                      // off.
                      r.rawTime = Repeat(L"10", 168);
                  },
                  LR"({"user":"u","usertimes":{"alltimes":false,"rawtime":")" + Repeat(L"10", 168) + LR"("}})",
                  false},
        WriteCase{"RawGridWithOtherCharacters",
                  [](CGvsControlData& r) {
                      r.user = L"u";
                      r.allTimes = false;
                      // One '2' makes the grid unwritable, so an empty schedule is written instead
                      // and allTimes turns on, as in NoTimeAllowed.
                      r.rawTime = Repeat(L"1", 335) + L"2";
                  },
                  LR"({"user":"u","usertimes":{"alltimes":false,"schedule":[]}})", true},
        WriteCase{"PeriodWithEmptyStartKeepsItsEnd",
                  [](CGvsControlData& r) {
                      r.user = L"u";
                      r.allTimes = false;
                      // An empty start is written as it is, not replaced by 0.
                      r.schedule = {{L"Mo", L"", L"2000"}};
                  },
                  LR"({"user":"u","usertimes":{"alltimes":false,"schedule":[{"day":"Mo","start":"","end":"2000"}]}})",
                  false},
        WriteCase{"TextsAreEscaped",
                  [](CGvsControlData& r) { r.user = L"a\"b\\c\x00e9\n"; },
                  LR"({"user":"a\"b\\c)" + std::wstring(1, L'\x00e9') + LR"(\n","usertimes":{"alltimes":true}})",
                  true}),
    [](const testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

TEST(ControlDataWrite, UserTextHoldsTheIdentifierOnly)
{
    // Only the identifier, however much else the record holds.
    EXPECT_EQ(Record(FullRecord).getUserJSON(), LR"({"user":"S-1-5-21-1"})");
}

// The sites section goes to the log once, whole, however long the list: a line per site, each
// with the section so far, grew with the square of the list.
TEST(ControlDataWrite, TheSitesSectionIsLoggedOnceWhole)
{
    // Taken and discarded first, so the lines checked below are getJSON's.
    SdkTest::TakeLogs();
    CGvsControlData record = Record(FullRecord);
    record.getJSON();
    EXPECT_THAT(
        SdkTest::TakeLogLines(),
        ElementsAre("4:GvsControlData:Halden::CGvsControlData::getJSON:in getjson added the rawstring: "
                    R"({"blockpotential":false,"optionalsites":[{"website":"a.example","allowed":true},)"
                    R"({"website":"b.example","allowed":false}]})"));

    // The logger cuts a long line; the line is still one.
    record.sites.assign(500, OptionalSite{L"many.example", false});
    // 500 sites give a section longer than the logger keeps, yet one line is still expected, with
    // its start intact.
    record.getJSON();
    EXPECT_THAT(SdkTest::TakeLogLines(),
                ElementsAre(testing::StartsWith("4:GvsControlData:Halden::CGvsControlData::getJSON:in getjson added "
                                                "the rawstring: {\"blockpotential\":false,\"optionalsites\":[")));

    // Without sites nothing is logged, though filtering switched off still writes the section.
    record.sites.clear();
    record.blockPotential = false;
    record.getJSON();
    EXPECT_THAT(SdkTest::TakeLogLines(), testing::IsEmpty());
}

// Records as the parser makes them read back unchanged, and their grids with them.
TEST(ControlDataWrite, WrittenRecordsReadBackUnchanged)
{
    // Each record is one the parser could give back: lone surrogate halves, an empty name, a day
    // the grid ignores, empty times, and a valid 336-character grid.
    const std::function<void(CGvsControlData&)> records[] = {
        FullRecord,
        [](CGvsControlData& r) { r.user = L"u"; },
        [](CGvsControlData& r) {
            r.user = L"u";
            r.ageRange = L"13-15";
            r.blockedIds = {L"1", L"22"};
            r.blockPotential = false;
        },
        [](CGvsControlData& r) {
            r.user = L"u";
            r.sites = {{L"x.example", false}};
            r.allTimes = false;
            r.rawTime = Repeat(L"0", 300) + Repeat(L"1", 36);
        },
        [](CGvsControlData& r) {
            r.user = L"u";
            r.allTimes = false;
        },
        [](CGvsControlData& r) {
            r.user = L"u\xd800";
            r.ageRange = L"custom";
            r.blocked = {L"\xdc00", L""};
            r.allTimes = false;
            r.schedule = {{L"We", L"", L"1:00 PM"}, {L"xx", L"2", L""}};
        },
    };
    for (const auto& edit : records) {
        CGvsControlData original = Record(edit);
        // Written from a second copy because getJSON can turn allTimes on in the record it writes
        // (NoTimeAllowed), and original must stay as built.
        const std::wstring text = Record(edit).getJSON();
        const CGvsControlData reread(text);
        EXPECT_EQ(reread, original) << Halden::NarrowForTest(text);
        // The grids are compared too, so the round trip must keep every field getSchedule reads.
        EXPECT_EQ(reread.getSchedule(), original.getSchedule()) << Halden::NarrowForTest(text);
    }
}

}  // namespace
