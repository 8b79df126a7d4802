// What Vintaro writes into the configuration store, read with Pexlo's own readers of the same
// settings: the two deliverables agree on every format they share.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>
#include <comdef.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "CalendarText.h"
#include "ComApartmentGuard.h"
#include "GvsSettings.h"
#include "InstalledStore.h"
#include "PexloReadBack.h"
#include "SetLegacy.h"

using Halden::CGvsControlData;
using Halden::CSetLegacy;
using testing::ElementsAre;
using testing::ElementsAreArray;

namespace {

class SharedSettings : public ModuleTest::InstalledStore {
protected:
    void SetUp() override
    {
        InstalledStore::SetUp();
        apartment.enter();
    }

    void TearDown() override
    {
        apartment.leave();
        InstalledStore::TearDown();
    }

    static std::wstring TextSetting(const wchar_t* user, long id)
    {
        const _variant_t value = UserSetting(user, id);
        EXPECT_EQ(VT_BSTR, V_VT(&value)) << id;
        return V_VT(&value) == VT_BSTR ? std::wstring(V_BSTR(&value), SysStringLen(V_BSTR(&value))) : L"";
    }

    Halden::ComApartmentGuard apartment;
};

// A control-data access grid in the form Pexlo's interface gives a calendar: per day its
// half-hours' flags joined by commas, '0' blocked and any other character allowed.
std::vector<std::wstring> DayRows(const std::vector<std::wstring>& grid)
{
    std::vector<std::wstring> rows;
    for (const std::wstring& day : grid) {
        std::wstring flags;
        for (const wchar_t slot : day) {
            if (!flags.empty())
                flags += L',';
            flags += slot == L'0' ? L'0' : L'1';
        }
        rows.push_back(flags);
    }
    return rows;
}

TEST_F(SharedSettings, PexloReadsTheCalendarVintaroWrites)
{
    const CGvsControlData record(LR"({"user":"u","usertimes":{"alltimes":false,"schedule":[)"
                                 LR"({"day":"Mo","start":"0800","end":"1200"},{"day":"Sa","start":"2200","end":"2400"},)"
                                 LR"({"day":"we","start":"1:00 PM","end":"3:30 PM"},{"day":"Su","start":"0","end":"0030"}]}})");
    ASSERT_EQ(S_OK, CSetLegacy::SetCalendar(record));

    std::vector<std::wstring> rows;
    bool allAllowed = true;
    ASSERT_TRUE(CCalendarText::ReadDayRows(TextSetting(L"u", GvsSettings::User::kCalendar.id), rows, allAllowed));
    EXPECT_FALSE(allAllowed);
    EXPECT_EQ(DayRows(record.getSchedule()), rows);

    ASSERT_EQ(S_OK, CSetLegacy::SetCalendar(CGvsControlData(LR"({"user":"u"})")));
    EXPECT_EQ(CCalendarText::AllAllowed(), TextSetting(L"u", GvsSettings::User::kCalendar.id));
}

TEST_F(SharedSettings, PexloReadsTheListsVintaroWrites)
{
    CGvsControlData record(LR"({"user":"u","required":{"age_range":"custom","blocked":["Miscellaneous","Games"]},)"
                           LR"("optional":{"blockpotential":true,"optionalsites":[{"website":"a.example","allowed":false},)"
                           LR"({"website":"b.example","allowed":true},{"website":"c.example","allowed":false}]}})");
    ASSERT_EQ(S_OK, CSetLegacy::SetAllData(record));

    EXPECT_THAT(GvsSettings::SplitList(TextSetting(L"u", GvsSettings::User::kBlockedWebsites.id)),
                ElementsAre(L"a.example", L"c.example"));
    EXPECT_THAT(GvsSettings::SplitList(TextSetting(L"u", GvsSettings::User::kAllowedWebsites.id)),
                ElementsAre(L"b.example"));
    const auto categories = GvsSettings::SplitList(TextSetting(L"u", GvsSettings::User::kCategories.id));
    EXPECT_EQ(18u, categories.size()) << "every category but the one named";
    EXPECT_EQ(categories.end(), std::find(categories.begin(), categories.end(), L"00000000000000000000000000004000"));
    EXPECT_EQ(_variant_t(GvsSettings::kListsAllowedCategories), UserSetting(L"u", GvsSettings::User::kCategoryListMode.id));
    EXPECT_EQ(_variant_t(GvsSettings::kCustomAgeGroup), UserSetting(L"u", GvsSettings::User::kAgeGroup.id));
    const _variant_t filter = UserSetting(L"u", GvsSettings::User::kSearchEngineFilter.id);
    EXPECT_EQ(GvsSettings::User::kSearchEngineFilter.type, V_VT(&filter));
}

// Vintaro's writes for one user, then Pexlo's registered class asked about that user through
// its own methods: the age group selected, the category sides of the user's group, the
// summaries of the optional settings and the calendar, the calendar's half-hours, and the
// protection marks.
enum class Write { AgeGroup, AllData, Calendar, Unprotect };

struct Step {
    Write write;
    std::wstring sections;  // of the record, after its user
};

struct AgreementCase {
    const char* name;
    const wchar_t* user;
    std::vector<Step> steps;
    long group;  // the one selected; 0 for none
    const wchar_t* required;
    // The custom group's blocked side by name, in Pexlo's order (the pseudo-category last);
    // empty for the other groups, whose sides are the store's defaults, not the user's list.
    std::vector<std::wstring> blocked;
    std::vector<std::wstring> optional;
    const wchar_t* scheduler;
    bool isProtected;
    // The "usertimes" section whose access grid Pexlo's calendar must give back, day by day:
    // the one written last, or the one that gives the grid of the group's default calendar.
    std::wstring calendar;
};

void PrintTo(const AgreementCase& test, std::ostream* out)
{
    *out << test.name;
}

constexpr wchar_t kOthersName[] = L"All other categories";
constexpr wchar_t kOthersId[] = L"11111111111111111111111111111111";
constexpr wchar_t kAnyTime[] = L"Internet access at any time";
constexpr wchar_t kOnSchedule[] = L"Internet access on a schedule";
constexpr wchar_t kSchedule[] = LR"("usertimes":{"alltimes":false,"schedule":[{"day":"Mo","start":"0800","end":"1200"}]})";
constexpr wchar_t kAllTimes[] = LR"("usertimes":{"alltimes":true})";
// Both ends of the week (Thursday left blocked) and of a day, whole and half hours, a single
// half-hour, and twelve-hour times.
constexpr wchar_t kWeek[] = LR"("usertimes":{"alltimes":false,"schedule":[{"day":"Su","start":"0000","end":"0030"},)"
                            LR"({"day":"Mo","start":"0800","end":"1200"},{"day":"Tu","start":"0929","end":"0930"},)"
                            LR"({"day":"We","start":"1:00 PM","end":"3:30 PM"},{"day":"Fr","start":"2330","end":"2400"},)"
                            LR"({"day":"Sa","start":"2200","end":"2400"}]})";
// The store's default calendar of group 1 (nights blocked) as Vintaro's control data gives it.
constexpr wchar_t kGroup1Calendar[] =
    LR"("usertimes":{"alltimes":false,"schedule":[{"day":"Su","start":"0700","end":"2100"},)"
    LR"({"day":"Mo","start":"0700","end":"2100"},{"day":"Tu","start":"0700","end":"2100"},)"
    LR"({"day":"We","start":"0700","end":"2100"},{"day":"Th","start":"0700","end":"2100"},)"
    LR"({"day":"Fr","start":"0700","end":"2100"},{"day":"Sa","start":"0700","end":"2100"}]})";

// A raw grid whose days all differ: day d allows half-hours 6d to 7d, and the odd days also the last.
std::wstring RawGrid()
{
    std::wstring grid;
    for (size_t day = 0; day < 7; ++day)
        for (size_t slot = 0; slot < 48; ++slot)
            grid += (slot >= 6 * day && slot <= 7 * day) || (day % 2 == 1 && slot == 47) ? L'1' : L'0';
    return LR"("usertimes":{"alltimes":false,"rawtime":")" + grid + L"\"}";
}

const std::vector<std::wstring> kNothingChosen = {L"Search filters: off", L"Websites: 0 allowed, 0 blocked"};
// What a new user of group 1 takes from the store's defaults.
const std::vector<std::wstring> kGroup1Defaults = {L"Search filters: on", L"Websites: 1 allowed, 1 blocked"};

std::wstring Record(const wchar_t* user, const std::wstring& sections)
{
    return LR"({"user":")" + std::wstring(user) + L"\"" + (sections.empty() ? L"" : L",") + sections + L"}";
}

const AgreementCase kAgreementCases[] = {
    {"NamedCategoriesAreTheBlockedOnes", L"1001",
     {{Write::AgeGroup, LR"("required":{"age_range":"custom","blocked":["Games","adult","Social Networking"]})"}},
     6, L"Age group: Custom", {L"Adult", L"Games", L"Social Networking"}, kNothingChosen, kAnyTime, true, kAllTimes},
    {"TheOtherCategoriesNamedMakeTheListTheAllowedOnes", L"1002",
     {{Write::AllData, LR"("required":{"age_range":"Custom","blocked":["miscellaneous","Dating","Dating","Nowhere"]},)"
                       LR"("optional":{"blockpotential":true,"optionalsites":[{"website":"a.example","allowed":false},)"
                       LR"({"website":"b.example","allowed":true},{"website":"c.example"}]},)" +
                           std::wstring(kSchedule)}},
     6, L"Age group: Custom", {L"Dating", kOthersName},
     {L"Search filters: on", L"Websites: 1 allowed, 2 blocked"}, kOnSchedule, true, kSchedule},
    {"OnlyTheOtherCategoriesNamedBlocksNoneListed", L"1003",
     {{Write::AgeGroup, LR"("required":{"age_range":"custom","blocked":["Miscellaneous"]})"}},
     6, L"Age group: Custom", {kOthersName}, kNothingChosen, kAnyTime, true, kAllTimes},
    {"IdentifiersInAnyCaseNameTheSameCategories", L"1001",
     {{Write::AllData, LR"("required":{"age_range":"custom","blockedids":["0000000000000000000000000000000c"]},)"
                       LR"("optional":{"blockpotential":false,"optionalsites":[{"website":"x.example","allowed":true}]},)" +
                           std::wstring(kAllTimes)}},
     6, L"Age group: Custom", {L"Anonymizers"}, {L"Search filters: off", L"Websites: 1 allowed, 0 blocked"},
     kAnyTime, true, kAllTimes},
    {"ANewUserTakesTheDefaultsOfItsGroup", L"1002",
     {{Write::AgeGroup, LR"("required":{"age_range":"Under5","blocked":["Games"]})"}},
     1, L"Age group: Under 5 years", {}, kGroup1Defaults, kOnSchedule, true, kGroup1Calendar},
    {"ALaterGroupKeepsTheFirstGroupsDefaults", L"1003",
     {{Write::AgeGroup, LR"("required":{"age_range":"Under5"})"},
      {Write::AgeGroup, LR"("required":{"age_range":"custom","blocked":["Gambling"]})"}},
     6, L"Age group: Custom", {L"Gambling"}, kGroup1Defaults, kOnSchedule, true, kGroup1Calendar},
    {"AnUnknownAgeRangeSelectsNoGroup", L"1001",
     {{Write::AgeGroup, LR"("required":{"age_range":"adults"})"}},
     0, L"Age group: ", {}, kNothingChosen, kAnyTime, true, kAllTimes},
    {"AnUnprotectedUserKeepsItsSettings", L"1002",
     {{Write::AgeGroup, LR"("required":{"age_range":"custom","blocked":["Profanity"]})"}, {Write::Unprotect, L""}},
     6, L"Age group: Custom", {L"Profanity"}, kNothingChosen, kAnyTime, false, kAllTimes},
    {"ARestrictedScheduleReplacesTheGroupsDefault", L"1003",
     {{Write::AgeGroup, LR"("required":{"age_range":"Under5"})"}, {Write::Calendar, kWeek}},
     1, L"Age group: Under 5 years", {}, kGroup1Defaults, kOnSchedule, true, kWeek},
    {"AllTimesAllowedReplacesTheGroupsDefault", L"1001",
     {{Write::AgeGroup, LR"("required":{"age_range":"Under5"})"}, {Write::Calendar, kAllTimes}},
     1, L"Age group: Under 5 years", {}, kGroup1Defaults, kAnyTime, true, kAllTimes},
    {"ARawGridReadsBackDayByDay", L"1002",
     {{Write::AllData, LR"("required":{"age_range":"custom","blocked":["Games"]},)" + RawGrid()}},
     6, L"Age group: Custom", {L"Games"}, {L"Search filters: on", L"Websites: 0 allowed, 0 blocked"}, kOnSchedule,
     true, RawGrid()},
};

class PexloReadsVintaro : public SharedSettings, public testing::WithParamInterface<AgreementCase> {
protected:
    static void Apply(const AgreementCase& test)
    {
        for (const Step& step : test.steps) {
            const CGvsControlData record(Record(test.user, step.sections));
            switch (step.write) {
            case Write::AgeGroup:
                ASSERT_EQ(S_OK, CSetLegacy::SetAgeGroup(record));
                break;
            case Write::AllData:
                ASSERT_EQ(S_OK, CSetLegacy::SetAllData(record));
                break;
            case Write::Calendar:
                ASSERT_EQ(S_OK, CSetLegacy::SetCalendar(record));
                break;
            case Write::Unprotect:
                ASSERT_EQ(S_OK, CSetLegacy::UnprotectUser(record));
                break;
            }
        }
    }

    // The custom list as Vintaro stored it, and whether it holds the allowed categories.
    static std::set<std::wstring> StoredList(const wchar_t* user, bool& listsAllowed)
    {
        listsAllowed = UserSetting(user, GvsSettings::User::kCategoryListMode.id) ==
                       _variant_t(GvsSettings::kListsAllowedCategories);
        const auto ids = GvsSettings::SplitList(TextSetting(user, GvsSettings::User::kCategories.id));
        return std::set<std::wstring>(ids.begin(), ids.end());
    }

    static std::set<std::wstring> WithoutOthers(const std::vector<std::wstring>& ids)
    {
        std::set<std::wstring> set(ids.begin(), ids.end());
        set.erase(kOthersId);
        return set;
    }
};

TEST_P(PexloReadsVintaro, EverySharedSettingReadsBackAsWritten)
{
    const AgreementCase& test = GetParam();
    Apply(test);
    if (HasFatalFailure())
        return;

    const ModuleTest::PexloView view = ModuleTest::ReadThroughPexlo(test.user, test.group ? test.group : 1);
    if (test.group)
        EXPECT_THAT(view.selectedGroups, ElementsAre(test.group));
    else
        EXPECT_THAT(view.selectedGroups, ElementsAre());
    EXPECT_THAT(view.required, ElementsAre(test.required));
    EXPECT_THAT(view.optional, ElementsAreArray(test.optional));
    EXPECT_THAT(view.scheduler, ElementsAre(test.scheduler));
    // The calendar half-hour by half-hour, days in the grid's order, and its "allallowed" in
    // step with the summary.
    const CGvsControlData calendar(Record(test.user, test.calendar));
    EXPECT_EQ(DayRows(calendar.getSchedule()), view.calendarRows);
    const short allAllowed = test.scheduler == std::wstring(kAnyTime) ? -1 : 0;
    EXPECT_EQ(_variant_t(allAllowed), view.calendarAllAllowed);

    if (test.group == GvsSettings::kCustomAgeGroup) {
        ASSERT_FALSE(test.blocked.empty());
        EXPECT_THAT(view.blockedNames, ElementsAreArray(test.blocked));
        EXPECT_EQ(20u, view.allowedNames.size() + view.blockedNames.size()) << "each category on one side";
        // The pseudo-category sits on the side opposite to the stored list's, which is the list.
        bool listsAllowed = false;
        const std::set<std::wstring> stored = StoredList(test.user, listsAllowed);
        const bool othersBlocked = test.blocked.back() == kOthersName;
        EXPECT_EQ(othersBlocked, listsAllowed);
        EXPECT_EQ(stored, WithoutOthers(listsAllowed ? view.allowedIds : view.blockedIds));
        const std::vector<std::wstring>& othersSide = othersBlocked ? view.blockedIds : view.allowedIds;
        ASSERT_FALSE(othersSide.empty());
        EXPECT_EQ(kOthersId, othersSide.back());
    }

    const std::map<std::wstring, short> marks = ModuleTest::PexloProtectionMarks();
    for (const wchar_t* user : {L"1001", L"1002", L"1003"}) {
        const auto mark = marks.find(user);
        ASSERT_NE(marks.end(), mark) << testing::PrintToString(std::wstring(user));
        const bool isProtected = user == std::wstring(test.user) && test.isProtected;
        EXPECT_EQ(isProtected ? -1 : 0, mark->second) << testing::PrintToString(std::wstring(user));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PexloReadsVintaro, testing::ValuesIn(kAgreementCases),
                         [](const testing::TestParamInfo<AgreementCase>& info) { return info.param.name; });

}  // namespace
