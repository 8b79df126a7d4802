// The reader's parts on their own: the stream buffer, the formatting string, the storage
// wrapper, the days of each time-frame code, the blocked-site counts and the time groups.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <tuple>

#include "ActivityDbTestSupport.h"
#include "BlockedWebSitesImpl.h"
#include "GvcLogTimeFrame.h"
#include "InternetAccessScheduleImpl.h"
#include "SafeStringW.h"
#include "StgStorageDB.h"
#include "StreamData.h"

using namespace ActivityDbTest;
using GvcLogDb::Element;
using GvcLogDb::Time;
using ::testing::ElementsAre;
using ::testing::Pair;

TEST(StreamData, ReadsWithinTheContentOnly)
{
    CStreamData data;
    char byte = 0;
    // Even a zero-byte read fails while there is no content.
    EXPECT_FALSE(data.ReadDataFromStream(&byte, 0)) << "no content";
    ASSERT_TRUE(data.Resize(6));
    std::memcpy(data.Data(), "abcdef", 6);
    char four[4] = {};
    EXPECT_TRUE(data.ReadDataFromStream(four, 4));
    EXPECT_EQ(0, std::memcmp(four, "abcd", 4));
    EXPECT_EQ(2u, data.GetRemaining());
    // Asking for 3 bytes with 2 left fails as a whole; it does not deliver part of the request.
    EXPECT_FALSE(data.ReadDataFromStream(four, 3)) << "only 2 bytes left";
    EXPECT_EQ(2u, data.GetRemaining()) << "a refused read leaves the cursor";
    EXPECT_TRUE(data.ReadDataFromStream(four, 2));
    EXPECT_EQ(0u, data.GetRemaining());

    // Resizing to zero leaves nothing to read, and a zero-byte read is again refused.
    ASSERT_TRUE(data.Resize(0));
    EXPECT_EQ(0u, data.GetRemaining());
    EXPECT_FALSE(data.ReadDataFromStream(&byte, 0));
}

TEST(StreamData, WipesOnlyWhatWasFilledIn)
{
    // Sized from a stream that claims a gigabyte and holds six bytes: wiping all of it would
    // bring every page of the buffer into memory, when it is replaced and when it goes.
    if (!RunsInAProcessOfItsOwn(L"StreamData.WipesOnlyWhatWasFilledIn"))
        return;
    const SIZE_T peakBefore = PeakWorkingSet();
    {
        CStreamData data;
        for (int round = 0; round < 2; ++round) {
            // 1 << 30 is a gigabyte; the second round replaces the first buffer, so wiping on
            // replacement is tested as well as wiping on destruction.
            ASSERT_TRUE(data.Resize(1u << 30));
            std::memcpy(data.Data(), "abcdef", 6);
            // Records that only 6 bytes hold data, which bounds both the readable content and the
            // wipe.
            data.SetFilled(6);
        }
        char six[6] = {};
        EXPECT_TRUE(data.ReadDataFromStream(six, 6));
        EXPECT_EQ(0, std::memcmp(six, "abcdef", 6));
    }
    // 128 MiB is far below the gigabyte that a full wipe would bring into memory.
    EXPECT_LT(PeakWorkingSet() - peakBefore, SIZE_T(128) << 20);
}

TEST(SafeStringW, GrowsUpToItsLimitAndKeepsThePreviousTextBeyond)
{
    CSafeStringW text;
    // Format returns the object, so str() reads the result in the same expression.
    EXPECT_EQ(std::wstring(L"alice\\20260301"), text.Format(L"%ls\\%ls", L"alice", L"20260301").str());
    EXPECT_EQ(std::wstring(L"20260301"), text.Format(L"%d%02d%02d", 2026, 3, 1).str());

    const std::wstring longest(CSafeStringW::kLimit - 1, L'x');
    EXPECT_EQ(longest, text.Format(L"%ls", longest.c_str()).str()) << "20479 characters fit";
    const std::wstring tooLong(CSafeStringW::kLimit, L'y');
    EXPECT_EQ(longest, text.Format(L"%ls", tooLong.c_str()).str()) << "20480 do not: the old text stays";
    // Empty clears the text and also returns the object.
    EXPECT_EQ(std::wstring(), text.Empty().str());
}

class StgStorageDBTest : public ActivityDbTest::ActivityDbTest {
protected:
    void SetUp() override
    {
        // alice holds an 8-byte stream, an empty day storage and an empty note.txt; top.dat has 3
        // bytes at the root.
        Write(Element::Storage(L"root", {Element::Storage(L"alice", {Element::Stream(L"login.dat", "12345678"),
                                                                     Element::Storage(L"20260301"),
                                                                     Element::Stream(L"note.txt", "")}),
                                         Element::Stream(L"top.dat", "abc")}));
    }
};

TEST_F(StgStorageDBTest, ChecksItsArguments)
{
    CStgStorageDB* db = nullptr;
    // With a valid path, a null output pointer gives E_POINTER.
    EXPECT_EQ(E_POINTER, CStgStorageDB::Create(m_path.c_str(), nullptr));
    EXPECT_EQ(E_INVALIDARG, CStgStorageDB::Create(nullptr, &db));
    EXPECT_EQ(E_INVALIDARG, CStgStorageDB::Create(L"", &db));
    EXPECT_EQ(STG_E_FILENOTFOUND, CStgStorageDB::Create((m_folder / L"none.dat").c_str(), &db));
    // No failed Create sets the output pointer.
    EXPECT_EQ(nullptr, db);
}

TEST_F(StgStorageDBTest, ReadsStreamsByPathAndForgetsClosedHandles)
{
    CStgStorageDB* db = nullptr;
    ASSERT_EQ(S_OK, CStgStorageDB::Create(m_path.c_str(), &db));
    DWORD handle = 0;
    // A null stream name is refused.
    EXPECT_EQ(E_INVALIDARG, db->OpenStream(L"alice", nullptr, &handle));
    // A missing stream in an existing storage and a missing storage both give STG_E_FILENOTFOUND.
    EXPECT_EQ(STG_E_FILENOTFOUND, db->OpenStream(L"alice\\20260301", L"timeusage.dat", &handle));
    EXPECT_EQ(STG_E_FILENOTFOUND, db->OpenStream(L"bob", L"login.dat", &handle));

    ASSERT_EQ(S_OK, db->OpenStream(L"alice", L"login.dat", &handle));
    ULONG size = 0, read = 0;
    EXPECT_EQ(S_OK, db->GetStreamSize(handle, &size));
    EXPECT_EQ(8u, size);
    char buffer[8] = {};
    EXPECT_EQ(S_OK, db->ReadStream(handle, buffer, 8, &read));
    EXPECT_EQ(0, std::memcmp(buffer, "12345678", 8));
    EXPECT_EQ(S_OK, db->CloseStream(handle));
    // The raw Win32 code cast to HRESULT, for every use of a handle that is already closed.
    EXPECT_EQ(static_cast<HRESULT>(ERROR_INVALID_HANDLE), db->CloseStream(handle));
    EXPECT_EQ(static_cast<HRESULT>(ERROR_INVALID_HANDLE), db->GetStreamSize(handle, &size));
    EXPECT_EQ(static_cast<HRESULT>(ERROR_INVALID_HANDLE), db->ReadStream(handle, buffer, 1, &read));

    // The storages along a closed stream's path are released: the path opens again.
    ASSERT_EQ(S_OK, db->OpenStream(L"alice", L"login.dat", &handle));
    // A null storage path opens a stream at the root.
    ASSERT_EQ(S_OK, db->OpenStream(nullptr, L"top.dat", &handle));
    EXPECT_EQ(S_OK, db->GetStreamSize(handle, &size));
    EXPECT_EQ(3u, size);
    // Both handles are still open when the last reference goes.
    EXPECT_EQ(0u, db->Release()) << "open streams go with the object";
}

TEST_F(StgStorageDBTest, ListsNamesWithoutADot)
{
    CStgStorageDB* db = nullptr;
    ASSERT_EQ(S_OK, CStgStorageDB::Create(m_path.c_str(), &db));
    std::vector<std::wstring> names;
    EXPECT_EQ(E_INVALIDARG, db->EnumRootElements(nullptr));
    EXPECT_EQ(S_OK, db->EnumRootElements(&names));
    // top.dat has a dot, so only alice is listed.
    EXPECT_THAT(names, ElementsAre(L"alice"));
    names.clear();
    EXPECT_EQ(S_OK, db->EnumStorageElements(L"alice", &names));
    // login.dat and note.txt are left out; only the day storage remains.
    EXPECT_THAT(names, ElementsAre(L"20260301"));
    EXPECT_EQ(STG_E_FILENOTFOUND, db->EnumStorageElements(L"bob", &names));
    db->Release();
}

namespace {

// Hands out 7, 7, 7, then 9: the second stream's first draws collide with the first's handle.
HRESULT CollidingHandles(DWORD* value)
{
    // next is static, so the sequence starts at 7 only the first time it is used in the process.
    static const DWORD sequence[] = {7, 7, 7, 9};
    static size_t next = 0;
    *value = sequence[next++ % 4];
    return S_OK;
}

}  // namespace

TEST_F(StgStorageDBTest, DrawsANewHandleWhenOneCollidesWithAnOpenStream)
{
    CStgStorageDB* db = nullptr;
    ASSERT_EQ(S_OK, CStgStorageDB::Create(m_path.c_str(), &db));
    db->SetHandleSourceForTesting(CollidingHandles);
    DWORD first = 0, second = 0;
    ASSERT_EQ(S_OK, db->OpenStream(L"alice", L"login.dat", &first));
    ASSERT_EQ(S_OK, db->OpenStream(nullptr, L"top.dat", &second));
    // The first stream takes the first 7; the second stream draws 7 twice, then 9.
    EXPECT_EQ(7u, first);
    EXPECT_EQ(9u, second);
    ULONG size = 0;
    EXPECT_EQ(S_OK, db->GetStreamSize(first, &size));
    EXPECT_EQ(8u, size) << "the first handle still reaches login.dat";
    db->Release();
}

struct DayListCase {
    SYSTEMTIME now;
    LONG code;
    std::vector<std::wstring> names;
};

TEST(TimeFrame, DayNamesOfEveryCode)
{
    const SYSTEMTIME march1 = Time(2026, 3, 1, 14, 30);
    const SYSTEMTIME leapMarch1 = Time(2024, 3, 1, 0, 0);
    const SYSTEMTIME newYear = Time(2027, 1, 1, 23, 59, 59);
    // Code 0 is today and 1 yesterday, including a leap day and a year boundary; 101 to 103 count
    // back 1 to 3 days from today. 2, 3, 50, 100 and -1 give no names.
    const DayListCase cases[] = {
        {march1, 0, {L"20260301"}},
        {march1, 1, {L"20260228"}},
        {leapMarch1, 1, {L"20240229"}},
        {newYear, 1, {L"20261231"}},
        {march1, 101, {L"20260301"}},
        {march1, 103, {L"20260301", L"20260228", L"20260227"}},
        {newYear, 102, {L"20270101", L"20261231"}},
        {march1, 2, {}},
        {march1, 3, {}},
        {march1, 50, {}},
        {march1, 100, {}},
        {march1, -1, {}},
    };
    for (const DayListCase& c : cases)
        EXPECT_EQ(c.names, GvcLogTimeFrame::BuildDayNames(c.now, c.code)) << "code " << c.code;

    // 465 gives 365 days: counting back 364 days from 2026-03-01 reaches 2025-03-02.
    const std::vector<std::wstring> year = GvcLogTimeFrame::BuildDayNames(march1, 465);
    ASSERT_EQ(365u, year.size());
    EXPECT_EQ(L"20250302", year.back());
    // Going back past the first date that exists ends the list instead of wrapping around.
    EXPECT_EQ(3u, GvcLogTimeFrame::BuildDayNames(Time(1601, 1, 3, 12, 0), 200).size());
}

struct SessionCase {
    const char* what;
    SYSTEMTIME start;
    LONG code;
    ULONG minutes;
};

TEST(TimeFrame, SessionMinutesWithinEachPeriod)
{
    const SYSTEMTIME now = Time(2026, 3, 1, 14, 30);
    // Now is 14:30: from 08:00 that is 390 minutes; from 22:00 yesterday code 0 counts 870 from
    // midnight, code 1 counts 120 and code 2 counts 990; 14:00:59 gives 29 whole minutes.
    const SessionCase cases[] = {
        {"today since 08:00", Time(2026, 3, 1, 8, 0), 0, 390},
        {"today, begun yesterday 22:00", Time(2026, 2, 28, 22, 0), 0, 870},
        {"yesterday, begun today", Time(2026, 3, 1, 8, 0), 1, 0},
        {"yesterday, begun yesterday 22:00", Time(2026, 2, 28, 22, 0), 1, 120},
        {"yesterday, begun two days ago", Time(2026, 2, 27, 12, 0), 1, 1440},
        {"all days", Time(2026, 2, 28, 22, 0), 2, 990},
        {"last 7 days, begun 10 days ago", Time(2026, 2, 19, 9, 0), 107, 6 * 1440 + 870},
        {"last 7 days, begun today", Time(2026, 3, 1, 14, 0, 59), 107, 29},
        {"code without days", Time(2026, 3, 1, 8, 0), 50, 0},
        {"negative code", Time(2026, 3, 1, 8, 0), -5, 0},
        {"starts in the future", Time(2026, 3, 1, 15, 0), 0, 0},
        {"start is no date", Time(2026, 13, 1, 8, 0), 2, 0},
        {"whole minutes only", Time(2026, 3, 1, 14, 28, 1), 0, 1},
    };
    for (const SessionCase& c : cases)
        EXPECT_EQ(c.minutes, GvcLogTimeFrame::GetSessionMinutes(c.start, c.code, now)) << c.what;
}

TEST(BlockedWebSites, CountsPerCategoryAndOrdersTiesByName)
{
    CBlockedWebSitesImpl sites;
    // Games gets 3 hits from one site and Adult 2 from two sites.
    for (int i = 0; i < 3; ++i)
        sites.AddSite(L"games.example", "Games");
    sites.AddSite(L"games.example", "Adult");
    sites.AddSite(L"b.example", "Adult");
    // Forty categories of one hit each: more than insertion sort's reach, so only a stable
    // sort keeps their names in order.
    std::vector<std::string> singles;
    for (int i = 0; i < 40; ++i) {
        // Alternates "C" and "c"; byte order puts every uppercase name before every lowercase one,
        // and std::sort gives the order expected among the ties.
        std::string name = (i % 2 ? "c" : "C") + std::to_string(100 + i);
        sites.AddSite(L"x.example", name);
        singles.push_back(name);
    }
    sites.SortCategories();
    std::sort(singles.begin(), singles.end());

    EXPECT_EQ(42, sites.GetCategoryCount());
    std::vector<CategoryHits> top;
    // A limit above the 42 categories returns all of them.
    EXPECT_EQ(0u, sites.GetTopCategories(1000, top));
    ASSERT_EQ(42u, top.size());
    EXPECT_EQ("Games", top[0].category);
    EXPECT_EQ(3u, top[0].hits);
    EXPECT_EQ("Adult", top[1].category);
    EXPECT_EQ(2u, top[1].hits);
    for (size_t i = 0; i < singles.size(); ++i)
        EXPECT_EQ(singles[i], top[i + 2].category) << i;
    // A stale entry added before the call must not survive it.
    top.push_back({"stale", 1});
    EXPECT_EQ(0u, sites.GetTopCategories(1, top));
    ASSERT_EQ(1u, top.size()) << "the list is emptied first";

    const SiteHitMap* adult = nullptr;
    EXPECT_EQ(0u, sites.GetSitesOfCategory("Adult", &adult));
    ASSERT_NE(nullptr, adult);
    // Sites come in name order, each counted once.
    EXPECT_THAT(*adult, ElementsAre(Pair(L"b.example", 1u), Pair(L"games.example", 1u)));
    EXPECT_EQ(2u, sites.GetSitesOfCategory("adult", &adult)) << "names match exactly";
    // A null name and a null output pointer each give 87.
    EXPECT_EQ(87u, sites.GetSitesOfCategory(nullptr, &adult));
    EXPECT_EQ(87u, sites.GetSitesOfCategory("Adult", nullptr));
}

TEST(InternetAccessSchedule, GroupsByMinuteDayAndMonth)
{
    CInternetAccessScheduleImpl schedule;
    // The first two times fall in the same minute, and the last two in different months.
    schedule.AddTime(Time(2026, 3, 3, 10, 0, 5));
    schedule.AddTime(Time(2026, 3, 3, 10, 0, 50));
    schedule.AddTime(Time(2026, 3, 28, 23, 59));
    schedule.AddTime(Time(2026, 4, 1, 0, 0));

    struct Expected {
        int kind;
        std::vector<std::tuple<std::wstring, WORD, WORD, ULONG>> groups;  // key, day, second of the first, count
    };
    const Expected cases[] = {
        {CInternetAccessSchedule::kByMinute,
         {{L"202603031000", 3, 5, 2}, {L"202603282359", 28, 0, 1}, {L"202604010000", 1, 0, 1}}},
        {CInternetAccessSchedule::kByDay, {{L"20260303", 3, 5, 2}, {L"20260328", 28, 0, 1}, {L"20260401", 1, 0, 1}}},
        {CInternetAccessSchedule::kByMonth, {{L"202603", 3, 5, 3}, {L"202604", 1, 0, 1}}},
    };
    for (const Expected& c : cases) {
        TimeGroupMap groups;
        ASSERT_EQ(0u, schedule.GroupTimes(c.kind, groups));
        ASSERT_EQ(c.groups.size(), groups.size()) << "kind " << c.kind;
        auto group = groups.begin();
        for (const auto& [key, day, second, count] : c.groups) {
            EXPECT_EQ(key, group->first);
            EXPECT_EQ(day, group->second->first.wDay) << "the first time added leads the group";
            EXPECT_EQ(second, group->second->first.wSecond);
            EXPECT_EQ(count, group->second->count);
            ++group;
        }
    }

    // Groups already in the map go on counting.
    TimeGroupMap groups;
    // Grouping twice into the same map adds March's 3 twice, giving 6.
    ASSERT_EQ(0u, schedule.GroupTimes(CInternetAccessSchedule::kByMonth, groups));
    ASSERT_EQ(0u, schedule.GroupTimes(CInternetAccessSchedule::kByMonth, groups));
    EXPECT_EQ(6u, groups[L"202603"]->count);
}
