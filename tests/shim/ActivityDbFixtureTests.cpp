// The generator of activity databases: its JSON description as the reader sees it, and the
// names a compound file cannot hold.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ActivityDbTestSupport.h"

using namespace ActivityDbTest;
using GvcLogDb::Element;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Parses a JSON description relative to m_now, writes it as a database, and reads it back through
// the engine that the application uses.
TEST_F(ActivityDbTest, DescriptionWritesWhatTheReaderFinds)
{
    const char* json = R"({
      "users": [{
        "id": "alice",
        "login": {"login": {"ago": 1, "time": "22:00"}},
        "days": [
          {"ago": 0, "minutes": 30,
           "blocked": [{"address": "games.example", "category": "Games", "count": 3, "time": "09:15"}],
           "restricted": ["10:00", "10:00:30", "2026-03-01 11:00"]},
          {"ago": 1, "elements": [{"stream": "blockedwebsite.dat", "rawHex": "00080000"}]},
          {"name": "2026121"}
        ]},
        {"id": "bob"}],
      "elements": [{"storage": "extra", "elements": [{"stream": "x.dat", "rawHex": "01 02"}]}]
    })";
    GvcLogDb::Database database;
    std::string error;
    ASSERT_TRUE(GvcLogDb::ParseDescription(json, m_now, database, error)) << error;
    Write(database);

    IGvcLogInfoQueryEngine& engine = Engine();
    std::vector<std::wstring> users;
    EXPECT_EQ(0u, engine.EnumUsers(&users));
    // "extra" comes from the top-level "elements" and is listed as a user; the order is the
    // engine's, not the order of the description.
    EXPECT_THAT(users, ElementsAre(L"bob", L"alice", L"extra"));
    ULONG minutes = 0;
    EXPECT_EQ(0u, engine.Query_TotalTimeSpent(L"alice", 0, &minutes));
    // 870 is the login session counted from midnight, the same figure GetSessionMinutes gives for
    // a 22:00 start with now at 14:30.
    EXPECT_EQ(30u + 870u, minutes) << "the day's minutes and the session since midnight";

    CBlockedWebSites* sites = nullptr;
    // 102 reads today and yesterday; yesterday's stream holds only raw bytes, so the one category,
    // with today's 3 hits, is all that comes out.
    ASSERT_EQ(0u, engine.Query_BlockedWebSites(L"alice", 102, &sites));
    // The query hands the object to the caller, which deletes it.
    std::unique_ptr<CBlockedWebSites> owned(sites);
    std::vector<CategoryHits> top;
    owned->GetTopCategories(5, top);
    ASSERT_EQ(1u, top.size());
    EXPECT_EQ(3u, top[0].hits);

    CInternetAccessSchedule* schedule = nullptr;
    ASSERT_EQ(0u, engine.Query_InternetAccessSchedule(L"alice", 0, &schedule));
    std::unique_ptr<CInternetAccessSchedule> ownedSchedule(schedule);
    TimeGroupMap groups;
    // "10:00" and "10:00:30" fall in the same minute and "2026-03-01 11:00" in another: two
    // groups, the first counting 2.
    ownedSchedule->GroupTimes(CInternetAccessSchedule::kByMinute, groups);
    ASSERT_EQ(2u, groups.size());
    EXPECT_EQ(2u, groups[L"202603011000"]->count);

    SYSTEMTIME first = {};
    // The first log date comes from the first listed day, and a seven-digit name gives error 2
    // instead of a date.
    EXPECT_EQ(2u, engine.GetFirstLogDate(L"alice", &first)) << "\"2026121\" is listed first";
}

TEST_F(ActivityDbTest, DescriptionErrorsSayWhatIsWrong)
{
    // Each bad description is paired with a fragment that its error message must contain.
    const std::pair<const char*, const char*> cases[] = {
        {"[1]", "no JSON object"},
        {R"({"users": [{"days": []}]})", "\"id\""},
        {R"({"users": [{"id": "a", "days": [{"minutes": 3}]}]})", "\"ago\" or \"name\""},
        {R"({"users": [{"id": "a", "days": [{"ago": 0, "restricted": ["noon"]}]}]})", "hh:mm"},
        {R"({"users": [{"id": "a", "login": {"login": "10:00"}}]})", "needs a date"},
        {R"({"elements": [{"stream": "a.dat", "rawHex": "123"}]})", "odd number"},
    };
    for (const auto& [json, message] : cases) {
        GvcLogDb::Database database;
        std::string error;
        EXPECT_FALSE(GvcLogDb::ParseDescription(json, m_now, database, error)) << json;
        EXPECT_THAT(error, HasSubstr(message)) << json;
    }
}

TEST_F(ActivityDbTest, WriterRefusesNamesACompoundFileCannotHold)
{
    // A 32-character name, a backslash, a colon, and two names that differ only by case.
    const Element roots[] = {
        Element::Storage(L"root", {Element::Storage(std::wstring(32, L'a'))}),
        Element::Storage(L"root", {Element::Storage(L"alice\\20260301")}),
        Element::Storage(L"root", {Element::Stream(L"a:b.dat", "")}),
        Element::Storage(L"root", {Element::Storage(L"System"), Element::Storage(L"system")}),
    };
    for (const Element& root : roots) {
        std::string error;
        EXPECT_EQ(E_INVALIDARG, GvcLogDb::Write(root, m_path, &error));
        EXPECT_FALSE(error.empty());
        // A refused write leaves no file at m_path.
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(m_path.c_str())) << "nothing half-written stays";
    }
    std::string error;
    // A name of 31 characters is accepted, so the limit sits exactly at 32.
    EXPECT_EQ(S_OK, GvcLogDb::Write(Element::Storage(L"root", {Element::Storage(std::wstring(31, L'a'))}), m_path,
                                    &error));
}
