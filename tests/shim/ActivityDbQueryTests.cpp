// The activity database reader against generated files: what each query finds, how it treats
// malformed records, and how it shares the file and its mutex with other processes and threads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <aclapi.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "ActivityDbTestSupport.h"
#include "GvcLogInfoQueryEngineImpl.h"
#include "GvcLogMutex.h"
#include "sdk/LogCapture.h"
#include "support/Deadline.h"

using namespace ActivityDbTest;
using GvcLogDb::BlockedSite;
using GvcLogDb::Day;
using GvcLogDb::Element;
using GvcLogDb::LoginRecord;
using GvcLogDb::Time;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

namespace {

// Categories and their sites, as the result object has them.
std::map<std::string, SiteHitMap> SitesOf(CBlockedWebSites& sites)
{
    std::map<std::string, SiteHitMap> all;
    std::vector<CategoryHits> top;
    sites.GetTopCategories(1000, top);
    for (const CategoryHits& category : top) {
        const SiteHitMap* map = nullptr;
        if (sites.GetSitesOfCategory(category.category.c_str(), &map) == 0)
            all[category.category] = *map;
    }
    return all;
}

std::unique_ptr<CBlockedWebSites> Blocked(IGvcLogInfoQueryEngine& engine, LONG code, DWORD expected = 0)
{
    CBlockedWebSites* sites = nullptr;
    EXPECT_EQ(expected, engine.Query_BlockedWebSites(L"alice", code, &sites));
    return std::unique_ptr<CBlockedWebSites>(sites);
}

size_t RestrictedCount(IGvcLogInfoQueryEngine& engine, LONG code)
{
    CInternetAccessSchedule* schedule = nullptr;
    EXPECT_EQ(0u, engine.Query_InternetAccessSchedule(L"alice", code, &schedule));
    std::unique_ptr<CInternetAccessSchedule> owned(schedule);
    TimeGroupMap groups;
    if (owned)
        owned->GroupTimes(CInternetAccessSchedule::kByMinute, groups);
    size_t count = 0;
    for (const auto& group : groups)
        count += group.second->count;
    return count;
}

ULONG Minutes(IGvcLogInfoQueryEngine& engine, LONG code, const wchar_t* user = L"alice")
{
    ULONG minutes = 12345;
    EXPECT_EQ(0u, engine.Query_TotalTimeSpent(user, code, &minutes));
    return minutes;
}

}  // namespace

TEST(ActivityDbFactory, RefusesBadArgumentsAndNamesTheMutexAfterTheFile)
{
    IGvcLogInfoQueryEngine* engine = nullptr;
    // Each argument check returns 87 (ERROR_INVALID_PARAMETER): a null path, an empty path, a null
    // out pointer, and a path of 260 characters, which with its terminator no longer fits in
    // MAX_PATH.
    EXPECT_EQ(87u, CreateGvcLogInfoQueryEngine(nullptr, &engine));
    EXPECT_EQ(87u, CreateGvcLogInfoQueryEngine(L"", &engine));
    EXPECT_EQ(87u, CreateGvcLogInfoQueryEngine(L"C:\\x\\gvclogdb.dat", nullptr));
    EXPECT_EQ(87u, CreateGvcLogInfoQueryEngine(std::wstring(260, L'a').c_str(), &engine));
    EXPECT_EQ(L"Global\\{BDFEC727-9C76-451c-B803-0C761C92F531}_gvclogdb.dat",
              GvcLogMutex::NameFor(L"C:\\ProgramData\\Brevant\\GVS\\gvclogdb.dat"));
    EXPECT_EQ(L"Global\\{BDFEC727-9C76-451c-B803-0C761C92F531}_plain.dat", GvcLogMutex::NameFor(L"plain.dat"));
}

TEST_F(ActivityDbTest, MutexLetsEveryoneWaitAndAdministratorsAndSystemDoAll)
{
    // The first Engine() call leaves the named mutex in existence even though no file was written.
    // The mutex is then opened with READ_CONTROL alone, which is enough to read its DACL.
    Engine();
    HANDLE mutex = OpenMutexW(READ_CONTROL, FALSE, GvcLogMutex::NameFor(m_path).c_str());
    ASSERT_NE(nullptr, mutex);
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(0u, GetSecurityInfo(mutex, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                  nullptr, &descriptor));
    CloseHandle(mutex);
    ASSERT_NE(nullptr, dacl);
    // Entry i must match ACE i, so the order is checked as well as the contents. 0x100001 is
    // SYNCHRONIZE plus MUTANT_QUERY_STATE, enough to wait on the mutex; 0x1F0001 is
    // MUTEX_ALL_ACCESS.
    const std::pair<WELL_KNOWN_SID_TYPE, ACCESS_MASK> expected[] = {
        {WinWorldSid, 0x100001}, {WinBuiltinAdministratorsSid, 0x1F0001}, {WinLocalSystemSid, 0x1F0001}};
    ASSERT_EQ(3u, dacl->AceCount);
    for (DWORD i = 0; i < 3; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
        EXPECT_EQ(ACCESS_ALLOWED_ACE_TYPE, ace->Header.AceType);
        // Flags of 0 mean the ACE carries no inheritance or audit bits.
        EXPECT_EQ(0, ace->Header.AceFlags);
        EXPECT_EQ(expected[i].second, ace->Mask) << i;
        BYTE sid[SECURITY_MAX_SID_SIZE];
        DWORD size = sizeof(sid);
        ASSERT_TRUE(CreateWellKnownSid(expected[i].first, nullptr, sid, &size));
        // SidStart is the first DWORD of the SID stored inline in the ACE, so its address is the
        // SID itself.
        EXPECT_TRUE(EqualSid(sid, &ace->SidStart)) << i;
    }
    // dacl points into the descriptor that GetSecurityInfo allocated, so this single LocalFree
    // releases both.
    LocalFree(descriptor);
}

TEST_F(ActivityDbTest, RefusesMissingArgumentsAndUserIdsThatArePaths)
{
    Write(OneUser({}));
    IGvcLogInfoQueryEngine& engine = Engine();
    SYSTEMTIME time = {};
    ULONG minutes = 0;
    CBlockedWebSites* sites = nullptr;
    CInternetAccessSchedule* schedule = nullptr;
    // Every query refuses a null user id, an empty one, and one that holds a backslash. The
    // engine's paths use a backslash to separate a user from a day, as the log line alice\20260301
    // below shows.
    for (const wchar_t* user : {static_cast<const wchar_t*>(nullptr), L"", L"alice\\20260301", L"..\\alice"}) {
        EXPECT_EQ(87u, engine.GetLastLoginTime(user, &time));
        EXPECT_EQ(87u, engine.GetFirstLogDate(user, &time));
        EXPECT_EQ(87u, engine.Query_TotalTimeSpent(user, 0, &minutes));
        EXPECT_EQ(87u, engine.Query_BlockedWebSites(user, 0, &sites));
        EXPECT_EQ(87u, engine.Query_InternetAccessSchedule(user, 0, &schedule));
    }
    // The outputs are checked too: a valid user with a null out pointer still gets 87.
    EXPECT_EQ(87u, engine.EnumUsers(nullptr));
    EXPECT_EQ(87u, engine.GetLastLoginTime(L"alice", nullptr));
    EXPECT_EQ(87u, engine.GetFirstLogDate(L"alice", nullptr));
    EXPECT_EQ(87u, engine.Query_TotalTimeSpent(L"alice", 0, nullptr));
    EXPECT_EQ(87u, engine.Query_BlockedWebSites(L"alice", 0, nullptr));
    EXPECT_EQ(87u, engine.Query_InternetAccessSchedule(L"alice", 0, nullptr));
    // The refused calls never wrote through their out pointers.
    EXPECT_EQ(nullptr, sites);
    EXPECT_EQ(nullptr, schedule);
    // The refused calls leave neither the file nor the mutex held.
    ExpectFileAndMutexFree();
}

TEST_F(ActivityDbTest, CountsBlockedSitesOverDaysAndOrdersCategories)
{
    const BlockedSite games{L"games.example", "Games"}, chat{L"chat.example", "Chat"};
    Day today = NamedDay(L"20260301"), yesterday = NamedDay(L"20260228");
    // Today has games.example twice under Games, chat.example under Chat, and games.example under
    // Chat. Yesterday has games.example under Games plus one site each under "adult" and "Adult".
    today.blocked = {games, games, chat, {L"games.example", "Chat"}};
    yesterday.blocked = {games, {L"b.example", "adult"}, {L"a.example", "Adult"}};
    Write(OneUser({today, yesterday}));

    // Code 102 covers today and yesterday; EveryTimeFrameReadsItsDays maps each code to its days.
    auto sites = Blocked(Engine(), 102);
    ASSERT_TRUE(sites);
    // Categories are compared case-sensitively, so "Adult" and "adult" count as two of the four.
    EXPECT_EQ(4, sites->GetCategoryCount());
    std::vector<CategoryHits> top;
    sites->GetTopCategories(10, top);
    ASSERT_EQ(4u, top.size());
    // Games 3, Chat 2, then "Adult" before "adult": upper case sorts first byte-wise.
    EXPECT_EQ("Games", top[0].category);
    EXPECT_EQ(3u, top[0].hits);
    EXPECT_EQ("Chat", top[1].category);
    EXPECT_EQ(2u, top[1].hits);
    EXPECT_EQ("Adult", top[2].category);
    EXPECT_EQ("adult", top[3].category);
    // A site is counted per category, so games.example appears under Chat with 1 hit and under
    // Games as well.
    EXPECT_THAT(SitesOf(*sites)["Chat"], ElementsAre(Pair(L"chat.example", 1u), Pair(L"games.example", 1u)));

    // Code 0 reads today only (Games and Chat: 2), code 1 reads yesterday only (Games, adult and
    // Adult: 3), and code 50 reads no day at all.
    EXPECT_EQ(2, Blocked(Engine(), 0)->GetCategoryCount());
    EXPECT_EQ(3, Blocked(Engine(), 1)->GetCategoryCount());
    EXPECT_EQ(0, Blocked(Engine(), 50)->GetCategoryCount());
    ExpectFileAndMutexFree();
}

// Holds the exact bytes for one day's blockedwebsite.dat, the categories and sites expected from
// them, and the log lines expected, compared exactly.
struct MalformedCase {
    const char* what;
    std::string bytes;
    std::map<std::string, SiteHitMap> sites;
    std::vector<std::string> logs;
};

TEST_F(ActivityDbTest, MalformedBlockedRecordsEndTheirDayAndKeepWhatCameBefore)
{
    using namespace GvcLogDb;
    const std::string good = BlockedSiteBytes({{L"ok.example", "Games"}});
    const std::map<std::string, SiteHitMap> one = {{"Games", {{L"ok.example", 1}}}};
    // The zero word and sixteen bytes that complete a record after its category. The "record
    // without its time" case supplies only five of those sixteen bytes.
    const std::string tail = U32(0) + std::string(16, '\0');
    const std::string logFn = "3:GvcLogInfoQueryEngineImpl:CGvcLogInfoQueryEngineImpl::Query_BlockedWebSites:";
    // A bad record ends its day's stream, but the records before it stay: in the 2048 case the
    // good record after the bad one is dropped. Only over-long lengths log. The address length is
    // logged as a signed value, so 0xFFFFFFFF appears as -1, and it is counted in 16-bit units, so
    // 2048 means 4096 bytes. The category length is counted in bytes. Lengths that run past the
    // end, or records cut short, end the stream silently.
    const MalformedCase cases[] = {
        {"empty stream", "", {}, {}},
        {"four bytes", "abcd", {}, {}},
        {"a record and a four-byte tail", good + "wxyz", one, {}},
        {"address of 2048 units", good + BlockedRecordBytes(2048, L"", 0, "") + good, one,
         {logFn + "Logging DataBase saved blocked website length too long (2048)\r\n"}},
        {"negative address length", good + BlockedRecordBytes(0xFFFFFFFF, L"", 0, ""), one,
         {logFn + "Logging DataBase saved blocked website length too long (-1)\r\n"}},
        {"category of 256 bytes", good + BlockedRecordBytes(1, L"x", 256, std::string(256, 'c')) + tail, one,
         {logFn + "Logging DataBase saved blocked website category length too long (256)\r\n"}},
        {"address past the end", good + BlockedRecordBytes(100, L"short", 0, ""), one, {}},
        {"category past the end", good + BlockedRecordBytes(1, L"x", 200, "cc"), one, {}},
        {"record without its time", good + BlockedRecordBytes(1, L"x", 1, "c") + U32(0) + "12345", one, {}},
        {"texts end at their first NUL",
         BlockedRecordBytes(6, std::wstring(L"ab\0cd", 5) + L"e", 4, std::string("Ga\0x", 4)) + tail,
         {{"Ga", {{L"ab", 1}}}},
         {}},
        {"empty address and category", BlockedRecordBytes(0, L"", 0, "") + tail, {{"", {{L"", 1}}}}, {}},
    };
    // Each case rewrites the file, so no state is carried from one case to the next.
    for (const MalformedCase& c : cases) {
        Day day = NamedDay(L"20260301");
        // For this day, blockedwebsite.dat holds exactly the case's bytes.
        day.extra = {Element::Stream(L"blockedwebsite.dat", c.bytes)};
        Day yesterday = NamedDay(L"20260228");
        yesterday.blocked = {{L"y.example", "Other"}};
        Write(OneUser({day, yesterday}));
        // Drains the lines logged earlier, so only this query's lines are compared below.
        SdkTest::TakeLogLines();
        auto sites = Blocked(Engine(), 102);
        ASSERT_TRUE(sites) << c.what;
        std::map<std::string, SiteHitMap> expected = c.sites;
        expected["Other"][L"y.example"] = 1;  // the next day is read all the same
        EXPECT_EQ(expected, SitesOf(*sites)) << c.what;
        EXPECT_EQ(c.logs, SdkTest::TakeLogLines()) << c.what;
        ExpectFileAndMutexFree();
    }
}

TEST_F(ActivityDbTest, EveryTimeFrameReadsItsDays)
{
    // Minutes are powers of two, so each sum names its days.
    const std::pair<int, uint32_t> days[] = {{0, 1}, {1, 2}, {6, 4}, {13, 8}, {100, 16}, {364, 32}, {365, 64}};
    std::vector<Day> list;
    for (const auto& [ago, minutes] : days) {
        Day day = NamedDay(GvcLogDb::DayName(m_now, ago));
        day.minutes = minutes;
        // Each day gets one blocked site in category "C" and one restricted time, so both counts
        // below equal the number of days read.
        day.blocked = {{L"site" + std::to_wstring(ago), "C"}};
        // The minute ago % 60 gives 0, 1, 6, 13, 40, 4 and 5, all distinct, so grouping by minute
        // keeps one entry per day.
        day.restricted = {Time(2026, 1, 1, 10, static_cast<WORD>(ago % 60))};
        list.push_back(day);
    }
    Write(OneUser(list));
    IGvcLogInfoQueryEngine& engine = Engine();

    // Code 0 is today, 1 is yesterday and 2 is every day. Code 100+N is the last N days including
    // today: 107 gives 1+2+4 = 7 (0, 1 and 6 days ago), 130 and 190 still give 15, and 466 is the
    // first code to reach the day 365 ago. Codes 3, 50, 100 and -1 read no day.
    const std::pair<LONG, ULONG> cases[] = {{0, 1},    {1, 2},    {2, 127},  {101, 1},  {102, 3},  {107, 7},
                                            {114, 15}, {130, 15}, {190, 15}, {201, 31}, {465, 63}, {50, 0}, {3, 0},
                                            {100, 0},  {-1, 0},   {466, 127}};
    for (const auto& [code, minutes] : cases) {
        EXPECT_EQ(minutes, Minutes(engine, code)) << "code " << code;
        size_t dayCount = 0;
        // Counts the set bits, which is the number of days whose minutes were summed.
        for (ULONG bits = minutes; bits; bits >>= 1)
            dayCount += bits & 1;
        auto sites = Blocked(engine, code);
        ASSERT_TRUE(sites);
        std::vector<CategoryHits> top;
        sites->GetTopCategories(1, top);
        EXPECT_EQ(dayCount, top.empty() ? 0u : top[0].hits) << "code " << code;
        EXPECT_EQ(dayCount, RestrictedCount(engine, code)) << "code " << code;
    }
}

TEST_F(ActivityDbTest, TimeUsageIsCappedAtADay)
{
    Day today = NamedDay(L"20260301"), yesterday = NamedDay(L"20260228"), earlier = NamedDay(L"20260227");
    // 1500 is above the 1440 minutes of a day, so it counts as 1440 and is logged. Yesterday's
    // 1440 passes without a log line.
    today.minutes = 1500;
    yesterday.minutes = 1440;
    earlier.extra = {Element::Stream(L"timeusage.dat", "\x05\x00\x00")};  // too short: skipped
    Write(OneUser({today, yesterday, earlier}));
    SdkTest::TakeLogLines();
    // Code 103 covers three days: 1440 + 1440 + nothing from the short stream gives 2880.
    EXPECT_EQ(2880u, Minutes(Engine(), 103));
    EXPECT_THAT(SdkTest::TakeLogLines(),
                ElementsAre("4:GvcLogInfoQueryEngineImpl:CGvcLogInfoQueryEngineImpl::Query_TotalTimeSpent:"
                            "Time usage stored under alice\\20260301 appears as too large: 1500\r\n"));
}

// The login record's first time is the login, its third a counting start that replaces the login,
// and its fourth an end time. The cases leave the second time zero.
struct RunningSessionCase {
    const char* what;
    LoginRecord login;
    LONG code;
    ULONG minutes;
};

TEST_F(ActivityDbTest, TheRunningSessionAddsItsMinutesWithinThePeriod)
{
    const SYSTEMTIME none = {};
    const SYSTEMTIME yesterday22 = Time(2026, 2, 28, 22, 0);
    // The clock reads 14:30 on 1 March. A session open since 22:00 yesterday adds 870 minutes to
    // today (midnight to 14:30) and 990 to all days (16.5 hours). Counting from 14:00 adds 30
    // minutes, and an end time means nothing is running.
    const RunningSessionCase cases[] = {
        {"today, begun yesterday", {yesterday22, none, none, none}, 0, 870},
        {"yesterday, begun today", {Time(2026, 3, 1, 8, 0), none, none, none}, 1, 0},
        {"counting start instead of login", {yesterday22, none, Time(2026, 3, 1, 14, 0), none}, 0, 30},
        {"ended session", {yesterday22, none, none, Time(2026, 3, 1, 9, 0)}, 0, 0},
        {"all days", {yesterday22, none, none, none}, 2, 990},
        {"code without days", {yesterday22, none, none, none}, 50, 0},
    };
    for (const RunningSessionCase& c : cases) {
        Day today = NamedDay(L"20260301");
        today.minutes = 10;
        Write(OneUser({today}, c.login));
        // The 10 stored minutes of today count only in the codes whose period includes today, 0
        // and 2.
        EXPECT_EQ(c.minutes + (c.code == 0 || c.code == 2 ? 10u : 0u), Minutes(Engine(), c.code)) << c.what;
    }

    // A login record cut short leaves the missing times zero: a session still running.
    GvcLogDb::Database shortLogin = OneUser({});
    // Keeps the sixteen bytes of the login time and four more, so every later time reads as zero.
    shortLogin.users[0].extra = {Element::Stream(L"login.dat", GvcLogDb::LoginBytes({yesterday22}).substr(0, 20))};
    Write(shortLogin);
    // The same 870 minutes as the first case, since an end time of zero is read as still running.
    EXPECT_EQ(870u, Minutes(Engine(), 0));
    SYSTEMTIME login = {};
    EXPECT_EQ(0u, Engine().GetLastLoginTime(L"alice", &login));
    EXPECT_EQ(22, login.wHour);
    // A user without a storage gets 2.
    EXPECT_EQ(2u, Engine().GetLastLoginTime(L"bob", &login));
    EXPECT_EQ(0, login.wYear) << "zeroed before the read";
}

TEST_F(ActivityDbTest, TotalTimeOfAnEmptyUserFailsAfterTakingTheFile)
{
    Write(OneUser({}));
    ULONG minutes = 5;
    // Even though the call is refused, the output is set to 0; ExpectFileAndMutexFree then shows
    // that nothing stayed held.
    EXPECT_EQ(87u, Engine().Query_TotalTimeSpent(L"", 0, &minutes));
    EXPECT_EQ(0u, minutes);
    // A user with no storage gets 2 even for code 2, which covers every day.
    EXPECT_EQ(2u, Engine().Query_TotalTimeSpent(L"bob", 2, &minutes)) << "no storage to list";
    ExpectFileAndMutexFree();
}

TEST_F(ActivityDbTest, EnumUsersSkipsOnlyTheSystemStorage)
{
    GvcLogDb::Database database;
    database.users = {UserNamed(L"bob"), UserNamed(L"alice")};
    database.extra = {Element::Stream(L"notes.dat", "x")};
    Write(database);
    std::vector<std::wstring> users = {L"stale"};
    // The stale entry is gone afterwards, so the vector is replaced rather than appended to; the
    // root stream notes.dat is not a user.
    EXPECT_EQ(0u, Engine().EnumUsers(&users));
    EXPECT_THAT(users, ElementsAre(L"bob", L"alice")) << "enumeration order: by length, then name";

    // Without the system storage, a user literally named "system" is listed. What is skipped is
    // the storage, not the name.
    database.system = false;
    database.users = {UserNamed(L"system")};
    Write(database);
    EXPECT_EQ(0u, Engine().EnumUsers(&users));
    EXPECT_THAT(users, ElementsAre(L"system"));
}

struct FirstDateCase {
    std::vector<std::wstring> days;
    DWORD result;
    SYSTEMTIME date;
};

TEST_F(ActivityDbTest, FirstLogDateIsTheFirstDayListed)
{
    SYSTEMTIME dec31 = Time(2025, 12, 31);
    dec31.wDayOfWeek = 3;  // a Wednesday
    // The expected date is the first day in enumeration order (by length, then name), not in the
    // order written, so 20251231 comes before 20260228. A seven-character name sorts first and
    // gives 2, month 13 or month 0 gives 11, and no days gives 2. After a failure the date stays
    // all zero, and memcmp checks every field, wDayOfWeek included.
    const FirstDateCase cases[] = {
        {{L"20260228", L"20251231"}, 0, dec31},
        {{L"20260101", L"2026121"}, 2, {}},
        {{L"20261301"}, 11, {}},
        {{L"2026x1y1"}, 11, {}},  // "2026", "0" and "0": month 0
        {{}, 2, {}},
    };
    for (const FirstDateCase& c : cases) {
        std::vector<Day> days;
        for (const std::wstring& name : c.days)
            days.push_back(NamedDay(name));
        Write(OneUser(days));
        SYSTEMTIME first = {};
        EXPECT_EQ(c.result, Engine().GetFirstLogDate(L"alice", &first)) << c.days.size();
        EXPECT_EQ(0, memcmp(&c.date, &first, sizeof(first)));
    }
    SYSTEMTIME first = {};
    EXPECT_EQ(2u, Engine().GetFirstLogDate(L"bob", &first));
}

TEST_F(ActivityDbTest, AnotherProcessHoldingTheFileGives33)
{
    Day today = NamedDay(L"20260301");
    today.minutes = 7;
    Write(OneUser({today}));
    IGvcLogInfoQueryEngine& engine = Engine();

    // The event name includes this process id, so test runs side by side don't share an event.
    const std::wstring eventName = L"ActivityDbTestReady-" + std::to_wstring(GetCurrentProcessId());
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, eventName.c_str());
    // The generator's hold-file mode keeps the database open in another process and signals the
    // named event once it holds it.
    std::wstring command = L"\"" + GeneratorPath() + L"\" hold-file \"" + m_path + L"\" 3000 " + eventName;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &process));
    // The queries must not start until the child holds the file.
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ready, 60000));
    SdkTest::TakeLogLines();

    ULONG minutes = 0;
    std::vector<std::wstring> users;
    // While the child holds the file, every query gets 33, and the failed open is logged with its
    // HRESULT.
    EXPECT_EQ(33u, engine.Query_TotalTimeSpent(L"alice", 0, &minutes));
    EXPECT_EQ(33u, engine.EnumUsers(&users));
    const std::vector<std::string> logs = SdkTest::TakeLogLines();
    EXPECT_THAT(logs, ::testing::Contains(
                          "4:GvcLogInfoQueryEngineImpl:CGvcLogInfoQueryEngineImpl::CreateDBObj:"
                          "Open Logging DataBase object for query info failed, err= 0x80030020\r\n"));

    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.hProcess, 60000));
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(ready);
    // The same engine reads again after the failure, so a failed open leaves no state behind.
    EXPECT_EQ(7u, Minutes(engine, 0)) << "readable again once the other process let go";
}

TEST_F(ActivityDbTest, AnotherThreadHoldingTheMutexGives258)
{
    Write(OneUser({NamedDay(L"20260301")}));
    std::vector<DWORD> waits;
    // Records each timeout the engine asks for, and waits at most 200 ms on finite ones so that
    // the six timed-out queries stay short. The seam has to be set before Engine() creates the
    // engine.
    m_seams.waitMutex = [&waits](HANDLE mutex, DWORD timeout) {
        waits.push_back(timeout);
        return WaitForSingleObject(mutex, timeout == INFINITE ? INFINITE : 200);
    };
    IGvcLogInfoQueryEngine& engine = Engine();

    HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The mutex is held from another thread because it is re-entrant for the thread that owns it;
    // the queries on this thread must wait and fail.
    std::thread holder([&] {
        HANDLE mutex = OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, GvcLogMutex::NameFor(m_path).c_str());
        WaitForSingleObject(mutex, INFINITE);
        SetEvent(held);
        WaitForSingleObject(done, INFINITE);
        ReleaseMutex(mutex);
        CloseHandle(mutex);
    });
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(held, 60000));

    SYSTEMTIME time = {};
    ULONG minutes = 0;
    std::vector<std::wstring> users;
    CBlockedWebSites* sites = nullptr;
    CInternetAccessSchedule* schedule = nullptr;
    EXPECT_EQ(258u, engine.EnumUsers(&users));
    EXPECT_EQ(258u, engine.GetLastLoginTime(L"alice", &time));
    EXPECT_EQ(258u, engine.GetFirstLogDate(L"alice", &time));
    EXPECT_EQ(258u, engine.Query_TotalTimeSpent(L"alice", 0, &minutes));
    EXPECT_EQ(258u, engine.Query_BlockedWebSites(L"alice", 0, &sites));
    EXPECT_EQ(258u, engine.Query_InternetAccessSchedule(L"alice", 0, &schedule));
    // Each query asked once, for 5000 ms.
    EXPECT_EQ(std::vector<DWORD>(6, 5000), waits);

    SetEvent(done);
    holder.join();
    CloseHandle(held);
    CloseHandle(done);
    EXPECT_EQ(0u, engine.GetFirstLogDate(L"alice", &time));
    ExpectFileAndMutexFree();
}

TEST_F(ActivityDbTest, AMissingFileGives33)
{
    IGvcLogInfoQueryEngine& engine = Engine();
    std::vector<std::wstring> users;
    // A missing file gives the same 33 as a file held by another process.
    EXPECT_EQ(33u, engine.EnumUsers(&users));
}

struct ClaimedSizeCase {
    const char* what;
    // Computes the stream size to write into the login.dat directory entry from the file's real
    // size.
    std::function<uint32_t(uint32_t fileSize)> claim;
};

TEST_F(ActivityDbTest, AStreamThatClaimsMoreThanItHoldsIsAFailedRead)
{
    // In the parent this reruns the test in a child process and returns. The body runs only in the
    // child, where no earlier test has raised the memory peak.
    if (!RunsInAProcessOfItsOwn(L"ActivityDbTest.AStreamThatClaimsMoreThanItHoldsIsAFailedRead"))
        return;
    const ClaimedSizeCase cases[] = {
        {"four gigabytes", [](uint32_t) { return 0xFFFFFFFDu; }},
        {"one byte more than the file", [](uint32_t fileSize) { return fileSize + 1; }},
        // Within the file, past its one small sector: the read comes back short.
        {"a few bytes more than written", [](uint32_t) { return 100u; }},
    };
    for (const ClaimedSizeCase& c : cases) {
        SCOPED_TRACE(c.what);
        Day today = NamedDay(L"20260301");
        today.minutes = 7;
        // The session runs 8:00 to 9:00 and has ended, so the total is just the day's 7 stored
        // minutes.
        Write(OneUser({today}, LoginRecord{Time(2026, 3, 1, 8, 0), {}, {}, Time(2026, 3, 1, 9, 0)}));
        const uint32_t fileSize = static_cast<uint32_t>(FileBytes(m_path).size());
        ASSERT_TRUE(SetStreamSizeInFile(m_path, L"login.dat", c.claim(fileSize)));

        // Neither a buffer of the claimed size nor the time to wipe it.
        const SIZE_T peakBefore = PeakWorkingSet();
        // The lambda captures a copy of this shared pointer, so it owns a share of the place it
        // writes to, whatever becomes of this frame. Starting at 77 shows whether the call stored
        // a result.
        auto login = std::make_shared<std::pair<DWORD, SYSTEMTIME>>(77, SYSTEMTIME{});
        IGvcLogInfoQueryEngine* engine = &Engine();
        ASSERT_TRUE(TestSupport::FinishesWithin(std::chrono::seconds(60), [login, engine] {
            login->first = engine->GetLastLoginTime(L"alice", &login->second);
        }));
        // The short read returns 30 and leaves the login time zeroed, without growing the peak by
        // 256 MiB; the first case claims nearly 4 GiB.
        EXPECT_EQ(30u, login->first);
        EXPECT_EQ(0, login->second.wYear);
        EXPECT_LT(PeakWorkingSet() - peakBefore, SIZE_T(256) << 20);
        // The failed login read does not stop the day's streams from being read.
        EXPECT_EQ(7u, Minutes(*engine, 0)) << "the day is read, the login record is not";
        ExpectFileAndMutexFree();
    }
}

TEST_F(ActivityDbTest, EveryQueryClosesTheFileBeforeItLetsTheMutexGo)
{
    Write(OneUser({NamedDay(L"20260301")}, LoginRecord{Time(2026, 3, 1, 8, 0)}));
    // A writer that takes the mutex the moment it is free must find the file closed.
    std::vector<HRESULT> opens;
    // Runs in place of ReleaseMutex. An exclusive read-write open made just before the release
    // succeeds only if the engine has already closed its storage.
    m_seams.releaseMutex = [this, &opens](HANDLE mutex) {
        IStorage* storage = nullptr;
        opens.push_back(StgOpenStorage(m_path.c_str(), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                                       &storage));
        if (storage)
            storage->Release();
        return ReleaseMutex(mutex);
    };
    IGvcLogInfoQueryEngine& engine = Engine();
    SYSTEMTIME time = {};
    ULONG minutes = 0;
    std::vector<std::wstring> users;
    CBlockedWebSites* sites = nullptr;
    CInternetAccessSchedule* schedule = nullptr;
    EXPECT_EQ(0u, engine.EnumUsers(&users));
    EXPECT_EQ(0u, engine.GetLastLoginTime(L"alice", &time));
    EXPECT_EQ(0u, engine.GetFirstLogDate(L"alice", &time));
    EXPECT_EQ(0u, engine.Query_TotalTimeSpent(L"alice", 2, &minutes));
    EXPECT_EQ(0u, engine.Query_BlockedWebSites(L"alice", 2, &sites));
    EXPECT_EQ(0u, engine.Query_InternetAccessSchedule(L"alice", 2, &schedule));
    // The results belong to the caller.
    delete sites;
    delete schedule;
    // One S_OK per query, for all six queries.
    EXPECT_EQ(std::vector<HRESULT>(6, S_OK), opens);
}
