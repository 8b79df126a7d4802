// Reports and website lists through Pexlo's registered class, delivered to a recording callback
// object that lives on this test's single-threaded apartment (which pumps while it waits), from
// activity databases that the generator writes where the product keeps its own; and the
// grouping of a category's websites on its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>
#include <comdef.h>
#include <shlobj.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "CalendarText.h"
#include "GvcLogDb.h"
#include "GvcLogMutex.h"
#include "GvsFolders.h"
#include "GvsSettings.h"
#include "ProtectionTestSupport.h"
#include "ReportContext.h"
#include "StaThread.h"
#include "common/Faults.h"
#include "support/SafeArrays.h"

using namespace ProtectionTest;
using Standins::ResultBag;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

namespace User = GvsSettings::User;
// Two minutes: the longest Delivered pumps for one callback before reporting that none came.
constexpr DWORD kPatienceMs = 120000;  // only a task that never calls takes this long
// The message carried in the last-but-one report argument when the report cannot be built.
constexpr wchar_t kReportFailed[] = L"Failed to retrieve report!";
// Users are passed as decimal texts; SetUp marks 1001 protected, and 1002 is set unprotected where
// a test needs it.
constexpr wchar_t kProtectedUser[] = L"1001";
constexpr wchar_t kUnprotectedUser[] = L"1002";

// ---- Local times and their texts, made with the locale calls the report uses ----

SYSTEMTIME DaysAgo(int ago, WORD hour = 12, WORD minute = 0, WORD second = 0)
{
    // Works on the local clock, so `ago` counts local calendar days.
    SYSTEMTIME time = {};
    GetLocalTime(&time);
    FILETIME file = {};
    SystemTimeToFileTime(&time, &file);
    ULARGE_INTEGER ticks = {{file.dwLowDateTime, file.dwHighDateTime}};
    // One day in FILETIME ticks of 100 ns: 86400 s × 10^7 = 864000000000; for ago = 1 the date
    // moves back exactly 24 hours.
    ticks.QuadPart -= static_cast<ULONGLONG>(ago) * 864000000000ULL;
    file = {ticks.LowPart, ticks.HighPart};
    FileTimeToSystemTime(&file, &time);
    // The clock fields are set after the date arithmetic, so DaysAgo(1, 20, 0) is yesterday at
    // 20:00:00 whatever the time is now.
    time.wHour = hour;
    time.wMinute = minute;
    time.wSecond = second;
    time.wMilliseconds = 0;
    return time;
}

std::wstring DateText(const SYSTEMTIME& time, DWORD flags, const wchar_t* picture = nullptr)
{
    wchar_t text[128] = {};
    // The same user-default locale as the report's texts; a zero return means formatting failed
    // and fails the test.
    EXPECT_GT(GetDateFormatW(LOCALE_USER_DEFAULT, flags, &time, picture, text, 128), 0);
    return text;
}

std::wstring ShortDate(const SYSTEMTIME& time)
{
    return DateText(time, DATE_SHORTDATE);
}

std::wstring DateAndTime(const SYSTEMTIME& time)
{
    wchar_t clock[64] = {};
    // Without seconds, so events at 10:00:10 and 10:00:50 give the same text and fall in one row.
    EXPECT_GT(GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &time, nullptr, clock, 64), 0);
    return ShortDate(time) + L" " + clock;
}

std::wstring MonthText(const SYSTEMTIME& time)
{
    return DateText(time, 0, L"MMMM yyyy");  // the stand-in resource file's picture (20199)
}

// ---- Reading callback arguments ----

std::vector<std::wstring> Texts(const _variant_t& value)
{
    // An empty variant stands for no array, so it compares equal to an expected empty list.
    return V_VT(&value) == VT_EMPTY ? std::vector<std::wstring>() : TestSupport::ReadStringArray(value);
}

std::vector<long> Numbers(const _variant_t& value)
{
    std::vector<long> numbers;
    if (V_VT(&value) == VT_EMPTY)
        return numbers;
    for (const _variant_t& element : TestSupport::ReadVariantArray(value)) {
        // Every count must be a VT_I4; another type is reported as a failure, but its I4 field is
        // still read.
        EXPECT_EQ(VT_I4, V_VT(&element));
        numbers.push_back(V_I4(&element));
    }
    return numbers;
}

// Only the variant types, so a whole argument layout can be compared in one expectation.
std::vector<VARTYPE> TypesOf(const std::vector<_variant_t>& arguments)
{
    std::vector<VARTYPE> types;
    for (const _variant_t& argument : arguments)
        types.push_back(V_VT(&argument));
    return types;
}

// A category of the top-site data: its text, its hits, and its groups as "hits prefix".
struct TopCategory {
    std::wstring name;
    long hits;
    std::vector<std::wstring> groups;
    // Equality over all three members lets ElementsAre compare whole categories.
    bool operator==(const TopCategory& other) const
    {
        return std::tie(name, hits, groups) == std::tie(other.name, other.hits, other.groups);
    }
};

// Lets gtest print a category readably when an expectation on it fails.
void PrintTo(const TopCategory& category, std::ostream* out)
{
    *out << ::testing::PrintToString(category.name) << " " << category.hits << " [";
    for (const std::wstring& group : category.groups)
        *out << ::testing::PrintToString(group) << ";";
    *out << "]";
}

// Walks the nested arrays of report argument 7: rows of [text, hits, groups], each group [hits,
// prefix].
std::vector<TopCategory> TopSites(const _variant_t& data)
{
    std::vector<TopCategory> categories;
    if (V_VT(&data) == VT_EMPTY)
        return categories;
    for (const _variant_t& row : TestSupport::ReadVariantArray(data)) {
        const std::vector<_variant_t> parts = TestSupport::ReadVariantArray(row);
        // A malformed row or group is recorded as a failure and skipped, so the rest still reaches
        // the comparison.
        if (parts.size() != 3 || V_VT(&parts[0]) != VT_BSTR || V_VT(&parts[1]) != VT_I4) {
            ADD_FAILURE() << "a category is [text, hits, groups]";
            continue;
        }
        TopCategory category{V_BSTR(&parts[0]), V_I4(&parts[1]), {}};
        if (V_VT(&parts[2]) != VT_EMPTY) {
            for (const _variant_t& group : TestSupport::ReadVariantArray(parts[2])) {
                const std::vector<_variant_t> entry = TestSupport::ReadVariantArray(group);
                if (entry.size() != 2 || V_VT(&entry[0]) != VT_I4 || V_VT(&entry[1]) != VT_BSTR) {
                    ADD_FAILURE() << "a group is [hits, prefix]";
                    continue;
                }
                // Renders a group as "hits prefix", for example "5 a.example".
                category.groups.push_back(std::to_wstring(V_I4(&entry[0])) + L" " + V_BSTR(&entry[1]));
            }
        }
        categories.push_back(category);
    }
    return categories;
}

// ---- Activity databases ----

// A login whose session has ended (a running one would add its minutes up to now).
GvcLogDb::LoginRecord EndedLogin(const SYSTEMTIME& at)
{
    return GvcLogDb::LoginRecord{at, at, {}, at};
}

GvcLogDb::BlockedSite Blocked(const wchar_t* address, const char* category, const SYSTEMTIME& when)
{
    // The last member is 0 for every site made here.
    return GvcLogDb::BlockedSite{address, category, when, 0};
}

GvcLogDb::Day Day(int ago, uint32_t minutes, std::vector<GvcLogDb::BlockedSite> blocked = {},
                  std::vector<SYSTEMTIME> restricted = {})
{
    SYSTEMTIME today = {};
    GetLocalTime(&today);
    // DayName gives the record's name for the day `ago` days before today; the last member stays
    // empty.
    return GvcLogDb::Day{GvcLogDb::DayName(today, ago), minutes, std::move(blocked), std::move(restricted), {}};
}

std::wstring DatabasePath()
{
    // The folder is created first, its result ignored, so writing the file works on a machine
    // where nothing has been recorded yet.
    wchar_t folder[MAX_PATH] = {};
    EXPECT_TRUE(GetGvsDataFolder(folder, MAX_PATH));
    SHCreateDirectoryExW(nullptr, folder, nullptr);
    return std::wstring(folder) + L"\\gvclogdb.dat";
}

// A calendar that blocks one half-hour of the week.
std::wstring RestrictingCalendar()
{
    CCalendarText::HalfHours allowed;
    allowed.fill(true);
    // A single false slot is enough for report argument 8 to be true; every other half-hour stays
    // allowed.
    allowed[3] = false;
    return CCalendarText::Write(allowed);
}

// Fixture over the registered object: a recording callback set in SetUp, the activity database at
// its real path, and helpers that turn a request into the arguments of the callback it causes.
class Reports : public InstalledStandins {
protected:
    void SetUp() override
    {
        InstalledStandins::SetUp();
        ASSERT_TRUE(object);
        callback = ResultBag::Create();
        // The callback is set before any request so reports have somewhere to go.
        ASSERT_EQ(S_OK, object->SetCallback(callback));
        m_path = DatabasePath();
        // Each test starts with no database file; ADatabaseNotYetWrittenIsAReportOfNoActivity
        // relies on it.
        DeleteFileW(m_path.c_str());
        SetProtected(kProtectedUser, true);
    }
    void TearDown() override
    {
        // The object drops the callback before this test's reference to it is released.
        object->SetCallback(nullptr);
        callback->Release();
        DeleteFileW(m_path.c_str());
        InstalledStandins::TearDown();
    }

    void Write(const GvcLogDb::Database& database)
    {
        std::string error;
        ASSERT_EQ(S_OK, GvcLogDb::Write(database, m_path, &error)) << error;
    }

    // The arguments of the next call of `method`, which `request` brings about; the request
    // itself succeeds at once.
    template <typename Request>
    std::vector<_variant_t> Delivered(const wchar_t* method, Request&& request)
    {
        // Earlier calls of the same method are counted so only a new one is taken; with before = 2
        // the third call is returned.
        const size_t before = callback->CallCount(method);
        NewResult();
        LONG result = 77;
        EXPECT_EQ(S_OK, request(Result(), &result));
        // The request bag is checked straight away; the report itself arrives later, through the
        // callback.
        EXPECT_EQ(VARIANT_TRUE, Successful(*bag)) << ErrorMessage(*bag);
        // The callback lives on this single-threaded apartment, so the thread has to pump for the
        // call to arrive.
        if (!Standins::PumpUntil([&] { return callback->CallCount(method) > before; }, kPatienceMs)) {
            ADD_FAILURE() << "no call of " << ::testing::PrintToString(std::wstring(method));
            return {};
        }
        size_t seen = 0;
        // seen counts calls of this method in order; the one whose index equals before is the
        // first new call.
        for (const ResultBag::Call& call : callback->Calls())
            if (call.name == method && seen++ == before)
                return call.arguments;
        return {};
    }

    // number is a time-frame id, 1 to 8, as GetReportTimeFrameList lists them.
    std::vector<_variant_t> Report(const _variant_t& user, long number)
    {
        return Delivered(L"NotifySecurityReport", [&](const _variant_t& result, LONG* code) {
            return object->GetReport(user, _variant_t(number), result, code);
        });
    }
    std::vector<_variant_t> WebsiteLists(const _variant_t& user)
    {
        return Delivered(L"NotifyWebsites", [&](const _variant_t& result, LONG* code) {
            return object->GetOptionalSettings(user, result, code);
        });
    }

    RegisteredObject object;
    // Holds the reference made in SetUp, released in TearDown.
    ResultBag* callback = nullptr;
    std::wstring m_path;
};

// ---- Time frames ----

struct FrameCase {
    // A frame id as GetReport takes it; the other members are its expectations: date range
    // (argument 2), total time (5), and the restricted rows' texts (9) and counts (10).
    long number;
    std::wstring dateRange;
    const wchar_t* totalTime;
    std::vector<std::wstring> restrictedTexts;
    std::vector<long> restrictedCounts;
};

TEST_F(Reports, EveryTimeFrameCoversItsDays)
{
    // The login at 08:05 is what argument 4 shows for every frame.
    const SYSTEMTIME login = DaysAgo(0, 8, 5);
    // t0a and t0b share a minute and differ in seconds, so they make one row of 2; t0c makes
    // another.
    const SYSTEMTIME t0a = DaysAgo(0, 10, 0, 10), t0b = DaysAgo(0, 10, 0, 50), t0c = DaysAgo(0, 11, 15);
    const SYSTEMTIME t1 = DaysAgo(1, 20, 0), t10 = DaysAgo(10, 8, 0), t40 = DaysAgo(40, 9, 30),
                     t200 = DaysAgo(200, 7, 45);
    GvcLogDb::Database database;
    // Minutes per day: 30 today, 45 yesterday, 60 ten days ago, 120 forty days ago and 7 two
    // hundred days ago; each day also carries its restricted times.
    database.users.push_back(GvcLogDb::User{
        kProtectedUser,
        EndedLogin(login),
        {Day(0, 30, {Blocked(L"games.example", "Games", t0a)}, {t0a, t0b, t0c}), Day(1, 45, {}, {t1}),
         Day(10, 60, {}, {t10}), Day(40, 120, {}, {t40}), Day(200, 7, {}, {t200})},
        {}});
    Write(database);
    PutUserSetting(kProtectedUser, User::kCalendar, _variant_t(RestrictingCalendar().c_str()));

    // A range from `fromAgo` days back to today, for example range(6) for the last 7 days counting
    // today.
    auto range = [](int fromAgo) { return ShortDate(DaysAgo(fromAgo)) + L" - " + ShortDate(DaysAgo(0)); };
    // Month rows: consecutive events of one month make one row, shown with the first one's month.
    auto months = [](std::vector<SYSTEMTIME> times, std::vector<std::wstring>& texts, std::vector<long>& counts) {
        for (const SYSTEMTIME& time : times) {
            const std::wstring text = MonthText(time);
            if (texts.empty() || texts.back() != text) {
                texts.push_back(text);
                counts.push_back(0);
            }
            ++counts.back();
        }
    };
    // Totals add the days inside each frame: 30 + 45 = 75 min for 7 days, + 60 = 135 for 14 and 30
    // days, + 120 = 255 for 60 and 90 days, + 7 = 262 for 365. Rows go by minute up to 7 days, by
    // date for 14 and 30 days (today's three events make one row of 3), and by month beyond.
    std::vector<FrameCase> cases = {
        {1, ShortDate(DaysAgo(0)), L"0 h 30 min", {DateAndTime(t0a), DateAndTime(t0c)}, {2, 1}},
        {2, ShortDate(DaysAgo(1)), L"0 h 45 min", {DateAndTime(t1)}, {1}},
        {3, range(6), L"1 h 15 min", {DateAndTime(t1), DateAndTime(t0a), DateAndTime(t0c)}, {1, 2, 1}},
        {4, range(13), L"2 h 15 min", {ShortDate(t10), ShortDate(t1), ShortDate(t0a)}, {1, 1, 3}},
        {5, range(29), L"2 h 15 min", {ShortDate(t10), ShortDate(t1), ShortDate(t0a)}, {1, 1, 3}},
        {6, range(59), L"4 h 15 min", {}, {}},
        {7, range(89), L"4 h 15 min", {}, {}},
        {8, range(364), L"4 h 22 min", {}, {}},
    };
    // The 60- and 90-day frames reach back past day 40 but not day 200; the 365-day frame adds day
    // 200. Times are listed oldest first.
    months({t40, t10, t1, t0a, t0b, t0c}, cases[5].restrictedTexts, cases[5].restrictedCounts);
    months({t40, t10, t1, t0a, t0b, t0c}, cases[6].restrictedTexts, cases[6].restrictedCounts);
    months({t200, t40, t10, t1, t0a, t0b, t0c}, cases[7].restrictedTexts, cases[7].restrictedCounts);

    for (const FrameCase& frame : cases) {
        SCOPED_TRACE(frame.number);
        const std::vector<_variant_t> report = Report(_variant_t(kProtectedUser), frame.number);
        // Every report has 14 arguments whatever its content.
        ASSERT_EQ(14u, report.size());
        EXPECT_EQ(Shown(_variant_t(kProtectedUser)), Shown(report[0]));
        EXPECT_EQ(Shown(_variant_t(frame.number)), Shown(report[1]));
        EXPECT_EQ(Shown(_variant_t(frame.dateRange.c_str())), Shown(report[2]));
        // Argument 3 is true for a protected user.
        EXPECT_EQ(Shown(_variant_t(true)), Shown(report[3]));
        EXPECT_EQ(Shown(_variant_t(DateAndTime(login).c_str())), Shown(report[4]));
        EXPECT_EQ(Shown(_variant_t(frame.totalTime)), Shown(report[5]));
        EXPECT_EQ(Shown(_variant_t(5L)), Shown(report[6])) << "websites per category without a product setting";
        // Yesterday's record has no blocked site, so only frame 2 lacks the top-site array; every
        // other frame includes today.
        if (frame.number == 2)
            EXPECT_EQ(VT_EMPTY, V_VT(&report[7])) << "nothing blocked yesterday";
        else
            EXPECT_THAT(TopSites(report[7]), ElementsAre(TopCategory{L"Games", 1, {L"1 games.example"}}));
        EXPECT_EQ(Shown(_variant_t(true)), Shown(report[8])) << "the calendar restricts";
        EXPECT_THAT(Texts(report[9]), ElementsAreArray(frame.restrictedTexts));
        EXPECT_THAT(Numbers(report[10]), ElementsAreArray(frame.restrictedCounts));
        // Arguments 11 to 13 are success, an empty message and a zero code.
        EXPECT_EQ(Shown(_variant_t(true)), Shown(report[11]));
        EXPECT_EQ(Shown(_variant_t(L"")), Shown(report[12]));
        EXPECT_EQ(Shown(_variant_t(0L)), Shown(report[13]));
    }
}

// ---- Arguments, protected or not ----

TEST_F(Reports, CallbackArgumentsHaveTheirTypesInOrder)
{
    GvcLogDb::Database database;
    const SYSTEMTIME login = DaysAgo(0, 9, 0);
    database.users.push_back(GvcLogDb::User{
        kProtectedUser, EndedLogin(login),
        {Day(0, 95, {Blocked(L"chat.example", "Chat or Instant Messaging", login)}, {DaysAgo(0, 9, 30)})}, {}});
    database.users.push_back(GvcLogDb::User{kUnprotectedUser, EndedLogin(login),
                                            {Day(0, 20, {Blocked(L"chat.example", "Adult", login)})}, {}});
    Write(database);
    PutUserSetting(kProtectedUser, User::kCalendar, _variant_t(RestrictingCalendar().c_str()));

    // The variant type every array argument has.
    const auto array = VARTYPE(VT_ARRAY | VT_VARIANT);
    const std::vector<_variant_t> full = Report(_variant_t(kProtectedUser), 1);
    EXPECT_THAT(TypesOf(full), ElementsAre(VT_BSTR, VT_I4, VT_BSTR, VT_BOOL, VT_BSTR, VT_BSTR, VT_I4, array, VT_BOOL,
                                           array, array, VT_BOOL, VT_BSTR, VT_I4));
    // 95 minutes shown as 1 h 35 min.
    EXPECT_EQ(Shown(_variant_t(L"1 h 35 min")), Shown(full[5]));
    EXPECT_THAT(TopSites(full[7]), ElementsAre(TopCategory{L"Chat or Instant Messaging", 1, {L"1 chat.example"}}));

    // Not protected: the date range only, and whether the calendar restricts (never written:
    // every half-hour allowed).
    SetProtected(kUnprotectedUser, false);
    // 1002 has a record with a blocked site, but as an unprotected user its activity is left out
    // of the report.
    const std::vector<_variant_t> bare = Report(_variant_t(kUnprotectedUser), 3);
    EXPECT_THAT(TypesOf(bare), ElementsAre(VT_BSTR, VT_I4, VT_BSTR, VT_BOOL, VT_EMPTY, VT_EMPTY, VT_EMPTY, VT_EMPTY,
                                           VT_BOOL, VT_EMPTY, VT_EMPTY, VT_BOOL, VT_BSTR, VT_I4));
    EXPECT_EQ(Shown(_variant_t(false)), Shown(bare[3]));
    EXPECT_EQ(Shown(_variant_t(false)), Shown(bare[8]));
    EXPECT_EQ(Shown(_variant_t(true)), Shown(bare[11]));

    // A protected user without a login record: the text for it, the time, and no lists.
    SetProtected(L"1003", true);
    // 1003 is protected but has no record in the database.
    const std::vector<_variant_t> later = Report(_variant_t(L"1003"), 1);
    EXPECT_THAT(TypesOf(later), ElementsAre(VT_BSTR, VT_I4, VT_BSTR, VT_BOOL, VT_BSTR, VT_BSTR, VT_I4, VT_EMPTY,
                                            VT_BOOL, VT_EMPTY, VT_EMPTY, VT_BOOL, VT_BSTR, VT_I4));
    EXPECT_EQ(Shown(_variant_t(L"No login in this period")), Shown(later[4]));
    EXPECT_EQ(Shown(_variant_t(L"0 h 0 min")), Shown(later[5]));
    EXPECT_EQ(Shown(_variant_t(true)), Shown(later[11]));

    // The protection check fails: a failed report with its HRESULT.
    Standins::Faults(L"GvsConfig").Set(L"IsUserProtected", E_ACCESSDENIED, 0, 1);
    // IsUserProtected has been made to fail with E_ACCESSDENIED before this report.
    const std::vector<_variant_t> failed = Report(_variant_t(kProtectedUser), 1);
    // Unlike the unprotected report, even the date range (argument 2) is empty here.
    EXPECT_THAT(TypesOf(failed), ElementsAre(VT_BSTR, VT_I4, VT_EMPTY, VT_BOOL, VT_EMPTY, VT_EMPTY, VT_EMPTY,
                                             VT_EMPTY, VT_BOOL, VT_EMPTY, VT_EMPTY, VT_BOOL, VT_BSTR, VT_I4));
    EXPECT_EQ(Shown(_variant_t(false)), Shown(failed[11]));
    EXPECT_EQ(Shown(_variant_t(kReportFailed)), Shown(failed[12]));
    // The HRESULT is passed as a signed long.
    EXPECT_EQ(Shown(_variant_t(static_cast<long>(E_ACCESSDENIED))), Shown(failed[13]));
}

TEST_F(Reports, TimeFramesAreListedInOrder)
{
    NewResult();
    LONG result = 77;
    // This request answers in its result bag rather than through the callback.
    ASSERT_EQ(S_OK, object->GetReportTimeFrameList(Result(), &result));
    EXPECT_EQ(VARIANT_TRUE, Successful(*bag)) << ErrorMessage(*bag);
    EXPECT_EQ(0, result);
    EXPECT_THAT(Texts(bag->Value(L"names")),
                ElementsAre(L"Today", L"Yesterday", L"Last 7 days", L"Last 14 days", L"Last 30 days", L"Last 60 days",
                            L"Last 90 days", L"Last 365 days"));
    // The ids are the frame numbers GetReport accepts.
    EXPECT_THAT(Numbers(bag->Value(L"ids")), ElementsAre(1, 2, 3, 4, 5, 6, 7, 8));
    // Listing the frames also records exactly one analytics event, whose members are checked
    // below.
    const auto events = AnalyticsEvents(L"GVS.ReportViewCount");
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(L"ParentalControl", JsonMember(events[0], L"Event.Category"));
    EXPECT_EQ(L"GVSReportView", JsonMember(events[0], L"Event.Action"));
    EXPECT_EQ(L"GVSReportView", JsonMember(events[0], L"Event.Label"));
    EXPECT_EQ(L"GVS Report page", JsonMember(events[0], L"Screen"));
    EXPECT_EQ(L"", JsonMember(events[0], L"UserInitiated")) << "not a user's own choice";
}

using TestSupport::CountedText;

TEST_F(Reports, RequestsWithBadArgumentsFailAtOnce)
{
    // Bad arguments: a frame id of type VT_I2 instead of VT_I4, ids 0 and 9 outside 1 to 8, a
    // numeric user, no user at all, and a counted text with an embedded NUL.
    const std::pair<_variant_t, _variant_t> cases[] = {
        {_variant_t(kProtectedUser), _variant_t(short(1))},
        {_variant_t(kProtectedUser), _variant_t(0L)},
        {_variant_t(kProtectedUser), _variant_t(9L)},
        {_variant_t(1001L), _variant_t(1L)},
        {_variant_t(), _variant_t(1L)},
        {CountedText(L"1001\0someone-else", 17), _variant_t(1L)},  // cut at its NUL, another user
    };
    for (const auto& [user, frame] : cases) {
        NewResult();
        LONG result = 77;
        // The call itself returns S_OK; the rejection is reported in the bag with a fixed message.
        ASSERT_EQ(S_OK, object->GetReport(user, frame, Result(), &result));
        EXPECT_EQ(VARIANT_FALSE, Successful(*bag));
        EXPECT_EQ(L"Invalid parameters passed to GetReport!", ErrorMessage(*bag));
    }
    // Pumps for 500 ms so a callback sent despite the rejection would arrive before the count is
    // checked.
    Standins::PumpUntil([] { return false; }, 500);
    EXPECT_EQ(0u, callback->CallCount(L"NotifySecurityReport"));
    // An empty user is accepted: the report simply finds nothing.
    Write(GvcLogDb::Database{});
    // An empty database is written first, so this report reads a file rather than finding none.
    const std::vector<_variant_t> empty = Report(_variant_t(L""), 1);
    ASSERT_EQ(14u, empty.size());
    EXPECT_EQ(Shown(_variant_t(true)), Shown(empty[11]));
}

// ---- Top sites ----

TEST_F(Reports, TopSitesAreGroupedByPrefixAndTiesStay)
{
    const SYSTEMTIME when = DaysAgo(0, 10, 0);
    std::vector<GvcLogDb::BlockedSite> blocked;
    auto hits = [&](const wchar_t* address, const char* category, int count) {
        for (int i = 0; i < count; ++i)
            blocked.push_back(Blocked(address, category, when));
    };
    // a.example and a.example/x share the prefix a.example, so they make one group of 2 + 3 = 5;
    // Games totals 2 + 3 + 4 = 9.
    hits(L"a.example", "Games", 2);  // a.example, a.example/x: one group of 5
    hits(L"a.example/x", "Games", 3);
    hits(L"b.example", "Games", 4);
    // Seven sites of 6, 5, 4, 3, 2, 2 and 1 hits: the five with most, and the one tied with
    // the fifth.
    const wchar_t* sites[] = {L"s1.example", L"s2.example", L"s3.example", L"s4.example",
                              L"s5.example", L"s6.example", L"s7.example"};
    // Gambling totals 23, all seven sites, though only six groups are listed: the top five and s6,
    // tied with s5 at 2.
    const int counts[] = {6, 5, 4, 3, 2, 2, 1};
    for (size_t i = 0; i < 7; ++i)
        hits(sites[i], "Gambling", counts[i]);
    hits(L"x.example/p", "Dating", 1);  // no common prefix: two groups
    hits(L"x.example/q", "Dating", 1);
    // 50 hits would lead the list if counted, so its absence shows the category is dropped.
    hits(L"u.example", "Unknown Category", 50);  // not in the product's map: left out
    hits(L"n.example", "", 3);  // no name: shown as "Other"
    GvcLogDb::Database database;
    // Refused access is recorded, but no calendar restricts: it is not listed.
    database.users.push_back(GvcLogDb::User{kProtectedUser, EndedLogin(when),
                                            {Day(0, 10, blocked, {when, DaysAgo(0, 11, 0)})}, {}});
    Write(database);

    CCalendarText::HalfHours everyHalfHour;
    everyHalfHour.fill(true);
    const std::pair<const char*, _variant_t> calendars[] = {
        {"never written", _variant_t()},
        {"every half-hour allowed", _variant_t(CCalendarText::Write(everyHalfHour).c_str())},
    };
    // The first case runs before any calendar is written, so it reads a setting that was never
    // written.
    for (const auto& [what, calendar] : calendars) {
        SCOPED_TRACE(what);
        if (V_VT(&calendar) != VT_EMPTY)
            PutUserSetting(kProtectedUser, User::kCalendar, calendar);
        const std::vector<_variant_t> report = Report(_variant_t(kProtectedUser), 1);
        ASSERT_EQ(14u, report.size());
        // Categories come in order of total hits: 23, 9, 3, 2.
        EXPECT_THAT(TopSites(report[7]),
                    ElementsAre(TopCategory{L"Gambling", 23,
                                            {L"6 s1.example", L"5 s2.example", L"4 s3.example", L"3 s4.example",
                                             L"2 s5.example", L"2 s6.example"}},
                                TopCategory{L"Games", 9, {L"5 a.example", L"4 b.example"}},
                                TopCategory{L"Other", 3, {L"3 n.example"}},
                                TopCategory{L"Dating", 2, {L"1 x.example/p", L"1 x.example/q"}}));
        EXPECT_EQ(Shown(_variant_t(false)), Shown(report[8])) << "the calendar does not restrict";
        EXPECT_EQ(VT_EMPTY, V_VT(&report[9]));
        EXPECT_EQ(VT_EMPTY, V_VT(&report[10]));
        EXPECT_EQ(Shown(_variant_t(true)), Shown(report[11]));
    }
}

// ---- A database that cannot be read ----

// Something that keeps the report from the database until it is reset.
using Occupation = std::shared_ptr<void>;

// The file opened exclusively, as a writer of the suite holds it: every query ends in 33.
Occupation HoldFile(const std::wstring& path)
{
    IStorage* storage = nullptr;
    // Read access with exclusive sharing keeps any other opener of the file out while the storage
    // is held.
    EXPECT_EQ(S_OK, StgOpenStorage(path.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &storage));
    // The deleter releases what was taken, so letting the pointer go frees the database again.
    return storage ? Occupation(storage, [](void* held) { static_cast<IStorage*>(held)->Release(); }) : nullptr;
}

// The database mutex owned by this thread: every query waits its 5 s and ends in 258.
Occupation HoldMutex(const std::wstring& path)
{
    // The same name the report's mutex uses for this path, as given by GvcLogMutex::NameFor.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, GvcLogMutex::NameFor(path).c_str());
    EXPECT_NE(nullptr, mutex);
    // Waits up to 60 s to own it, so a report still holding it from an earlier case does not fail
    // the test at once.
    if (mutex && WaitForSingleObject(mutex, 60000) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "the mutex is not free";
        CloseHandle(mutex);
        return nullptr;
    }
    // The deleter releases before closing; it runs on this thread, which owns the mutex.
    return mutex ? Occupation(mutex, [](void* held) {
        ReleaseMutex(held);
        CloseHandle(held);
    })
                 : nullptr;
}

// The mutex's name taken by an object of another kind: no engine can be made (575).
Occupation TakeMutexName(const std::wstring& path)
{
    // An event under the mutex's name, so no mutex of that name can be created while it exists.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, GvcLogMutex::NameFor(path).c_str());
    EXPECT_NE(nullptr, event);
    return event ? Occupation(event, [](void* held) { CloseHandle(held); }) : nullptr;
}

TEST_F(Reports, ADatabaseThatCannotBeReadFailsTheReportInsteadOfShowingNoActivity)
{
    const SYSTEMTIME login = DaysAgo(0, 9, 0);
    GvcLogDb::Database database;
    database.users.push_back(GvcLogDb::User{
        kProtectedUser, EndedLogin(login),
        {Day(0, 30, {Blocked(L"games.example", "Games", login)}, {DaysAgo(0, 9, 30)})}, {}});
    Write(database);
    PutUserSetting(kProtectedUser, User::kCalendar, _variant_t(RestrictingCalendar().c_str()));

    // Each entry keeps the database out of reach in a different way.
    const std::pair<const char*, std::function<Occupation(const std::wstring&)>> cases[] = {
        {"the file held open elsewhere", &HoldFile},
        {"the mutex held past the wait", &HoldMutex},
        {"the mutex name taken", &TakeMutexName},
    };
    for (const auto& [what, occupy] : cases) {
        SCOPED_TRACE(what);
        // held lives until the end of the iteration, so each case is released before the next one
        // starts.
        Occupation held = occupy(m_path);
        ASSERT_TRUE(held);
        const std::vector<_variant_t> report = Report(_variant_t(kProtectedUser), 1);
        ASSERT_EQ(14u, report.size());
        // The date range and the protected flag are still sent, but none of the activity
        // arguments.
        EXPECT_EQ(Shown(_variant_t(ShortDate(DaysAgo(0)).c_str())), Shown(report[2]));
        EXPECT_EQ(Shown(_variant_t(true)), Shown(report[3]));
        EXPECT_THAT(TypesOf(report), ElementsAre(VT_BSTR, VT_I4, VT_BSTR, VT_BOOL, VT_EMPTY, VT_EMPTY, VT_EMPTY,
                                                 VT_EMPTY, VT_BOOL, VT_EMPTY, VT_EMPTY, VT_BOOL, VT_BSTR, VT_I4))
            << "neither \"no login\" nor \"0 h 0 min\"";
        EXPECT_EQ(Shown(_variant_t(false)), Shown(report[11]));
        EXPECT_EQ(Shown(_variant_t(kReportFailed)), Shown(report[12]));
        // Code 0 with the failure text, whereas the failed protection check carries its HRESULT.
        EXPECT_EQ(Shown(_variant_t(0L)), Shown(report[13]));
    }

    // Free again, the same report shows the activity.
    const std::vector<_variant_t> report = Report(_variant_t(kProtectedUser), 1);
    // All holds have been released by now, so the same request succeeds.
    ASSERT_EQ(14u, report.size());
    EXPECT_EQ(Shown(_variant_t(DateAndTime(login).c_str())), Shown(report[4]));
    EXPECT_EQ(Shown(_variant_t(L"0 h 30 min")), Shown(report[5]));
    EXPECT_THAT(TopSites(report[7]), ElementsAre(TopCategory{L"Games", 1, {L"1 games.example"}}));
    EXPECT_EQ(Shown(_variant_t(true)), Shown(report[11]));
}

TEST_F(Reports, ADatabaseNotYetWrittenIsAReportOfNoActivity)
{
    // The fixture leaves no file behind: nothing has been recorded on this machine yet.
    ASSERT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(m_path.c_str()));
    // GetFileAttributesW returning INVALID_FILE_ATTRIBUTES above confirms no file exists before
    // this report.
    const std::vector<_variant_t> report = Report(_variant_t(kProtectedUser), 1);
    ASSERT_EQ(14u, report.size());
    EXPECT_EQ(Shown(_variant_t(L"No login in this period")), Shown(report[4]));
    EXPECT_EQ(Shown(_variant_t(L"0 h 0 min")), Shown(report[5]));
    EXPECT_EQ(Shown(_variant_t(true)), Shown(report[11]));
}

TEST(ReportGroups, TheNthGroupsTiesStayAndEqualHitsKeepAddressOrder)
{
    // Totals 9 + 5 + 1 + 5 = 20. With n = 2, a is first and b and d tie for second, so both stay
    // and c is dropped.
    SiteHitMap sites = {{L"a", 9}, {L"b", 5}, {L"c", 1}, {L"d", 5}};
    std::vector<CReportContext::SiteGroup> groups;
    ULONG total = 0;
    // total counts every site, even those not kept, as the 20 below shows.
    CReportContext::_GetTopSiteGroups(&sites, 2, groups, total);
    std::vector<std::pair<std::wstring, ULONG>> seen;
    for (const auto& group : groups)
        seen.emplace_back(group.prefix, group.hits);
    EXPECT_THAT(seen, ElementsAre(std::pair(std::wstring(L"a"), 9ul), std::pair(std::wstring(L"b"), 5ul),
                                  std::pair(std::wstring(L"d"), 5ul)));
    EXPECT_EQ(20ul, total);

    // More than 32 groups of equal hits still keep their address order.
    SiteHitMap many;
    // Numbers from 100 keep the names the same width, so text order and number order agree.
    for (int i = 0; i < 40; ++i)
        many.emplace(L"site" + std::to_wstring(100 + i), 1);
    CReportContext::_GetTopSiteGroups(&many, 40, groups, total);
    ASSERT_EQ(40u, groups.size());
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(L"site" + std::to_wstring(100 + i), groups[i].prefix);

    // No map or n = 0 leaves the outputs alone.
    total = 7;
    // total was seeded with 7 so an untouched value is visible; groups still holds the 40 from the
    // previous call.
    CReportContext::_GetTopSiteGroups(nullptr, 5, groups, total);
    CReportContext::_GetTopSiteGroups(&sites, 0, groups, total);
    EXPECT_EQ(7ul, total);
    EXPECT_EQ(40u, groups.size());
}

// ---- Website lists ----

TEST_F(Reports, WebsiteListsRoundTripThroughTheStore)
{
    NewResult();
    LONG result = 77;
    // Arguments: the user, the search-filter flag, three sites and one flag per site.
    ASSERT_EQ(S_OK, object->SetOptionalSettings(
                        _variant_t(kProtectedUser), _variant_t(true),
                        TestSupport::MakeVariantArray({_variant_t(L"a.example"), _variant_t(L"b.example/x"),
                                                       _variant_t(L"c.example")}),
                        TestSupport::MakeVariantArray({_variant_t(false), _variant_t(true), _variant_t(false)}),
                        Result(), &result));
    ASSERT_EQ(VARIANT_TRUE, Successful(*bag)) << ErrorMessage(*bag);

    const std::vector<_variant_t> lists = WebsiteLists(_variant_t(kProtectedUser));
    ASSERT_EQ(6u, lists.size());
    // The filter flag comes back in the request's result bag, not in the callback.
    EXPECT_EQ(Shown(_variant_t(true)), Shown(bag->Value(L"useSearchEngineFilters")));
    EXPECT_THAT(TypesOf(lists), ElementsAre(VT_BSTR, VT_ARRAY | VT_VARIANT, VT_ARRAY | VT_VARIANT, VT_BOOL, VT_BSTR,
                                            VT_I4));
    EXPECT_EQ(Shown(_variant_t(kProtectedUser)), Shown(lists[0]));
    // Sites whose flag was false come first, then those with true; argument 2 gives each flag back
    // as a VT_I2, 0 or -1.
    EXPECT_THAT(Texts(lists[1]), ElementsAre(L"a.example", L"c.example", L"b.example/x"));
    std::vector<std::pair<VARTYPE, SHORT>> flags;
    for (const _variant_t& flag : TestSupport::ReadVariantArray(lists[2]))
        flags.emplace_back(V_VT(&flag), V_I2(&flag));
    EXPECT_THAT(flags, ElementsAre(std::pair(VARTYPE(VT_I2), SHORT(0)), std::pair(VARTYPE(VT_I2), SHORT(0)),
                                   std::pair(VARTYPE(VT_I2), SHORT(-1))));
    EXPECT_EQ(Shown(_variant_t(true)), Shown(lists[3]));
    EXPECT_EQ(Shown(_variant_t(L"")), Shown(lists[4]));
    EXPECT_EQ(Shown(_variant_t(0L)), Shown(lists[5]));

    // Lists written elsewhere, with runs of blanks; both empty give no arrays.
    PutUserSetting(L"1005", User::kBlockedWebsites, _variant_t(L"  p.example   q.example "));
    const std::vector<_variant_t> spaced = WebsiteLists(_variant_t(1005L));
    // A numeric user is accepted here, unlike in GetReport, and is returned as the number it was.
    EXPECT_EQ(Shown(_variant_t(1005L)), Shown(spaced[0])) << "the user argument as given";
    // A raw setting with runs of blanks splits into just the two names.
    EXPECT_THAT(Texts(spaced[1]), ElementsAre(L"p.example", L"q.example"));
    PutUserSetting(L"1005", User::kBlockedWebsites, _variant_t(L""));
    const std::vector<_variant_t> none = WebsiteLists(_variant_t(L"1005"));
    // With the blocked list empty and nothing else set for 1005, both arrays are left out.
    EXPECT_THAT(TypesOf(none), ElementsAre(VT_BSTR, VT_EMPTY, VT_EMPTY, VT_BOOL, VT_BSTR, VT_I4));
    EXPECT_EQ(Shown(_variant_t(true)), Shown(none[3]));

    // The allowed list cannot be read: what was read before is still sent, with the failure.
    Standins::Faults(L"GvsConfig").Set(L"GetUserSetting.314", E_FAIL, 0, 1);
    const std::vector<_variant_t> failed = WebsiteLists(_variant_t(kProtectedUser));
    // a.example and c.example come from the list read first; b.example/x is missing because its
    // list is the one that fails.
    EXPECT_THAT(Texts(failed[1]), ElementsAre(L"a.example", L"c.example"));
    EXPECT_EQ(Shown(_variant_t(false)), Shown(failed[3]));
    // This failure text differs from the report's.
    EXPECT_EQ(Shown(_variant_t(L"Error!")), Shown(failed[4]));
    EXPECT_EQ(Shown(_variant_t(static_cast<long>(E_FAIL))), Shown(failed[5]));
}

// ---- The object's own store ----

TEST_F(Reports, TheObjectsStoreKeepsWorkingAfterReports)
{
    // Writes a setting and asks for the configuration status, both of which must still succeed.
    auto storeWorks = [&] {
        NewResult();
        LONG result = 77;
        EXPECT_EQ(S_OK, object->SetOptionalSettings(_variant_t(kProtectedUser), _variant_t(false),
                                                    TestSupport::MakeVariantArray({_variant_t(L"z.example")}),
                                                    TestSupport::MakeVariantArray({_variant_t(true)}), Result(),
                                                    &result));
        EXPECT_EQ(VARIANT_TRUE, Successful(*bag)) << ErrorMessage(*bag);
        NewResult();
        EXPECT_EQ(S_OK, object->GetConfigurationStatus(Result(), &result));
        EXPECT_EQ(VARIANT_TRUE, Successful(*bag)) << ErrorMessage(*bag);
    };
    Report(_variant_t(kProtectedUser), 1);
    storeWorks();

    // Without a callback object a report has nobody to reach, and the store still works.
    ASSERT_EQ(S_OK, object->SetCallback(nullptr));
    // With no callback set, each report below is accepted but has nowhere to go; these are the
    // calls recorded so far, and none may be added.
    const size_t calls = callback->Calls().size();
    for (long number = 1; number <= 8; ++number) {
        NewResult();
        LONG result = 77;
        ASSERT_EQ(S_OK, object->GetReport(_variant_t(kProtectedUser), _variant_t(number), Result(), &result));
        EXPECT_EQ(VARIANT_TRUE, Successful(*bag));
        storeWorks();
    }
    // Pumps for 2 s so a late callback would have time to show up before the count is compared.
    Standins::PumpUntil([] { return false; }, 2000);
    storeWorks();
    EXPECT_EQ(calls, callback->Calls().size());

    ASSERT_EQ(S_OK, object->SetCallback(callback));
    // z.example is what the last storeWorks wrote, and with the callback set again the lists
    // arrive.
    EXPECT_THAT(Texts(WebsiteLists(_variant_t(kProtectedUser))[1]), ElementsAre(L"z.example"));
}

}  // namespace

namespace {

using ReportScriptSession = Reports;

// Reuses the Reports fixture, with its database and callback setup, under its own suite name.
TEST_F(ReportScriptSession, AScriptPageReceivesTheListsAndAReport)
{
    const SYSTEMTIME login = DaysAgo(0, 7, 45);
    // Three blocked hits, and two restricted times within 16:20, so the script should see a single
    // row with a count of 2.
    const SYSTEMTIME when = DaysAgo(0, 16, 20, 5);
    GvcLogDb::Database database;
    database.users.push_back(GvcLogDb::User{
        kProtectedUser, EndedLogin(login),
        {Day(0, 95, {Blocked(L"games.example", "Games", when), Blocked(L"games.example", "Games", when),
                     Blocked(L"games.example", "Games", when)},
             {when, DaysAgo(0, 16, 20, 40)})},
        {}});
    Write(database);
    PutUserSetting(kProtectedUser, User::kCalendar, _variant_t(RestrictingCalendar().c_str()));

    // Runs the script page and expects a zero exit code and PASS in its output.
    const auto run = RunScript(PEXLO_SHIM_TEST_SCRIPTS "/ReportSession.js");
    EXPECT_EQ(0u, run.exitCode) << run.output;
    EXPECT_THAT(run.output, ::testing::HasSubstr("PASS")) << run.output;
    const std::wstring row = L"restricted " + DateAndTime(when) + L": 2";  // ASCII in the locales the tests use
    EXPECT_THAT(run.output, ::testing::HasSubstr(std::string(row.begin(), row.end()))) << run.output;
}

}  // namespace
