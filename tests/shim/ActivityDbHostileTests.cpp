// Corrupt databases read by every query: no crash, a known number, and the file and its
// mutex free afterwards, so no writer of the suite stays locked out.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <set>

#include "ActivityDbTestSupport.h"
#include "support/Deadline.h"

using namespace ActivityDbTest;
using GvcLogDb::Element;

namespace {

// what labels the case in SCOPED_TRACE; root is the tree that gets written.
struct HostileFile {
    std::string what;
    Element root;
};

// The helpers below build the fixed tree: a root storage, user "alice", and the day "20260301"
// that the queries read.
Element Root(std::vector<Element> users)
{
    return Element::Storage(L"root", std::move(users));
}

Element Alice(std::vector<Element> children)
{
    return Element::Storage(L"alice", std::move(children));
}

Element Today(std::vector<Element> streams)
{
    return Element::Storage(L"20260301", std::move(streams));
}

// The same bytes go into all three day streams, so each stream's parser meets every corruption.
Element AllStreams(const std::string& bytes)
{
    return Today({Element::Stream(L"blockedwebsite.dat", bytes), Element::Stream(L"timeusage.dat", bytes),
                  Element::Stream(L"timerestricted.dat", bytes)});
}

std::vector<HostileFile> HostileFiles()
{
    using namespace GvcLogDb;
    // Each case breaks one expectation: an element of the wrong kind, empty or short streams, and
    // sizes or counts that point past the stream's end.
    std::vector<HostileFile> files = {
        {"no storages at all", Root({})},
        {"only System", Root({Element::Storage(L"System")})},
        {"user without days or login", Root({Alice({})})},
        {"user is a stream", Root({Element::Stream(L"alice", "0123456789")})},
        {"login.dat is a storage", Root({Alice({Element::Storage(L"login.dat")})})},
        {"day is a stream", Root({Alice({Element::Stream(L"20260301", "xx")})})},
        {"streams are storages", Root({Alice({Today({Element::Storage(L"blockedwebsite.dat"),
                                                     Element::Storage(L"timeusage.dat"),
                                                     Element::Storage(L"timerestricted.dat")})})})},
        {"empty streams", Root({Alice({Element::Stream(L"login.dat", ""), AllStreams("")})})},
        {"truncated streams", Root({Alice({Element::Stream(L"login.dat", "\xea\x07\x03"), AllStreams("\x05\x00")})})},
        {"record sizes past the stream",
         Root({Alice({AllStreams(BlockedRecordBytes(2047, L"a", 255, "c"))})})},
        {"negative counts", Root({Alice({AllStreams(BlockedRecordBytes(0xFFFFFFFF, L"", 0x80000000u, "") +
                                                    U32(0xFFFFFFFF))})})},
        {"huge counts", Root({Alice({AllStreams(U32(0x7FFFFFFF) + U32(0x7FFFFFFF))})})},
        {"category count past the stream", Root({Alice({AllStreams(BlockedRecordBytes(1, L"a", 0xFFFFFFF0u, "c"))})})},
        {"odd day names", Root({Alice({Element::Storage(L"x"), Element::Storage(L"99999999"),
                                      Element::Storage(L"00000000"), Element::Storage(L"2026013299")})})},
        {"login times no date", Root({Alice({Element::Stream(L"login.dat", std::string(64, '\xff'))})})},
    };
    // Noise in every stream, the same each run.
    std::mt19937 random(20260301);
    // Six noise files; the fixed seed gives the same bytes every run, so a failure can be
    // reproduced.
    for (int seed = 0; seed < 6; ++seed) {
        // random() % 700 ranges from 0 to 699, so the noise is 1 to 700 bytes long.
        std::string noise(1 + random() % 700, '\0');
        for (char& byte : noise)
            byte = static_cast<char>(random());
        // A second day holds the second half of the noise, so codes that span several days read
        // streams of differing lengths.
        files.push_back({"noise " + std::to_string(seed),
                         Root({Alice({Element::Stream(L"login.dat", noise), AllStreams(noise),
                                      Element::Storage(L"20260228", {Element::Stream(L"blockedwebsite.dat",
                                                                                     noise.substr(noise.size() / 2))})})})});
    }
    return files;
}

class ActivityDbHostileTest : public ActivityDbTest::ActivityDbTest {};

}  // namespace

TEST_F(ActivityDbHostileTest, EveryQuerySurvivesCorruptFilesAndLetsGo)
{
    // Every query must return one of these codes; anything else counts as a failure.
    const std::set<DWORD> known = {0, 2, 11, 30};
    for (const HostileFile& file : HostileFiles()) {
        SCOPED_TRACE(file.what);
        Write(file.root);
        IGvcLogInfoQueryEngine& engine = Engine();

        std::vector<std::wstring> users;
        EXPECT_TRUE(known.count(engine.EnumUsers(&users)));
        SYSTEMTIME time = {};
        EXPECT_TRUE(known.count(engine.GetLastLoginTime(L"alice", &time)));
        EXPECT_TRUE(known.count(engine.GetFirstLogDate(L"alice", &time)));
        // 0 is today, 1 yesterday, 2 every day, 107 the last seven days and 465 a year of days, as
        // the TimeFrame tests show.
        for (LONG code : {0, 1, 2, 107, 465}) {
            ULONG minutes = 0;
            EXPECT_TRUE(known.count(engine.Query_TotalTimeSpent(L"alice", code, &minutes))) << code;

            CBlockedWebSites* sites = nullptr;
            const DWORD blocked = engine.Query_BlockedWebSites(L"alice", code, &sites);
            EXPECT_TRUE(known.count(blocked)) << code;
            std::unique_ptr<CBlockedWebSites> ownedSites(sites);
            // Only a returned object is used, and its categories are read out to exercise whatever
            // was parsed.
            if (ownedSites) {
                std::vector<CategoryHits> top;
                ownedSites->GetTopCategories(100, top);
            }

            CInternetAccessSchedule* schedule = nullptr;
            EXPECT_TRUE(known.count(engine.Query_InternetAccessSchedule(L"alice", code, &schedule))) << code;
            std::unique_ptr<CInternetAccessSchedule> ownedSchedule(schedule);
            if (ownedSchedule) {
                TimeGroupMap groups;
                // Grouping any schedule the engine returned must succeed, however little of the
                // file was parsed.
                EXPECT_EQ(0u, ownedSchedule->GroupTimes(CInternetAccessSchedule::kByMonth, groups));
            }
        }
        // Checked before the next Write, which needs the file and its mutex free.
        ExpectFileAndMutexFree();
    }
}

namespace {

// A small but complete database: most of its bytes are the file's own structure (header,
// allocation tables, directory entries), which is what flipped bytes should hit.
GvcLogDb::Database FlipBase()
{
    using namespace GvcLogDb;
    // Two days with blocked sites, a restricted time and a login, plus a second user, so the file
    // has several storages and streams.
    Day today = NamedDay(L"20260301"), yesterday = NamedDay(L"20260228");
    today.minutes = 30;
    today.blocked = {{L"games.example", "Games"}, {L"chat.example", "Chat"}};
    today.restricted = {Time(2026, 3, 1, 10, 0)};
    yesterday.minutes = 45;
    yesterday.blocked = {{L"games.example", "Games"}};
    Database database = OneUser({today, yesterday}, LoginRecord{Time(2026, 3, 1, 8, 0)});
    database.users.push_back(UserNamed(L"bob"));
    return database;
}

// Every query of the engine once, for the codes that read one day and every day; each must come
// back within `limit` with a known number.
void QueryEverything(IGvcLogInfoQueryEngine& engine, std::chrono::milliseconds limit)
{
    // Unlike the hostile-file test, 33 is accepted here as well.
    const std::set<DWORD> known = {0, 2, 11, 30, 33};
    using Query = std::function<DWORD(IGvcLogInfoQueryEngine&)>;
    std::vector<std::pair<const char*, Query>> queries = {
        {"EnumUsers", [](IGvcLogInfoQueryEngine& e) { std::vector<std::wstring> users; return e.EnumUsers(&users); }},
        {"GetLastLoginTime", [](IGvcLogInfoQueryEngine& e) { SYSTEMTIME t; return e.GetLastLoginTime(L"alice", &t); }},
        {"GetFirstLogDate", [](IGvcLogInfoQueryEngine& e) { SYSTEMTIME t; return e.GetFirstLogDate(L"alice", &t); }},
    };
    // Code 0 reads one day and code 2 reads every day.
    for (LONG code : {0, 2}) {
        queries.push_back({"Query_TotalTimeSpent", [code](IGvcLogInfoQueryEngine& e) {
                               ULONG minutes = 0;
                               return e.Query_TotalTimeSpent(L"alice", code, &minutes);
                           }});
        queries.push_back({"Query_BlockedWebSites", [code](IGvcLogInfoQueryEngine& e) {
                               CBlockedWebSites* sites = nullptr;
                               const DWORD result = e.Query_BlockedWebSites(L"alice", code, &sites);
                               // The caller owns the returned object, so each query deletes it.
                               delete sites;
                               return result;
                           }});
        queries.push_back({"Query_InternetAccessSchedule", [code](IGvcLogInfoQueryEngine& e) {
                               CInternetAccessSchedule* schedule = nullptr;
                               const DWORD result = e.Query_InternetAccessSchedule(L"alice", code, &schedule);
                               delete schedule;
                               return result;
                           }});
    }
    for (const auto& [name, query] : queries) {
        // Shared and captured by value: a query still running after the time limit writes into
        // memory that outlives this frame. 77 is outside the known set.
        auto result = std::make_shared<DWORD>(77);
        IGvcLogInfoQueryEngine* reader = &engine;
        // ASSERT leaves only this function, so the caller checks HasFatalFailure.
        ASSERT_TRUE(TestSupport::FinishesWithin(limit, [result, reader, query = query] { *result = query(*reader); }))
            << name << " took longer than " << limit.count() << " ms";
        EXPECT_TRUE(known.count(*result)) << name << " gave " << *result;
    }
}

}  // namespace

// Where each directory entry keeps the ids of its left and right siblings and of its first
// child (12 bytes at 0x44 of every 128-byte entry of the directory's sectors). Wine's
// structured storage follows these ids without checking them: one that points past the
// directory, or back into the tree, makes a name lookup loop for ever inside the system's own
// OpenStorage, which no reader of the file can help. Flips leave them alone.
std::vector<bool> EntryLinks(const std::string& file)
{
    // Expects at least a full compound-file header; the values read at 0x30 and 0x4C are the first
    // directory sector and the first allocation-table sector.
    std::vector<bool> links(file.size(), false);
    uint32_t firstDirectorySector = 0, fatSector = 0;
    std::memcpy(&firstDirectorySector, &file[0x30], 4);
    std::memcpy(&fatSector, &file[0x4C], 4);
    // Stops at a sector number of 0xFFFFFFFA or above, or after 64 hops, so a looping chain cannot
    // keep the walk going.
    for (uint32_t sector = firstDirectorySector, hops = 0; sector < 0xFFFFFFFA && hops < 64; ++hops) {
        // Sector n starts after the 512-byte header, at 512 + n * 512.
        const size_t start = 512 + size_t(sector) * 512;
        // A chain that runs past the end of the file ends the walk.
        if (start + 512 > file.size())
            break;
        // Each 512-byte sector holds four 128-byte entries; 12 bytes are marked in each.
        for (size_t entry = start; entry < start + 512; entry += 128)
            for (size_t at = entry + 0x44; at < entry + 0x50; ++at)
                links[at] = true;
        // The next sector in the chain is the 4-byte entry at index sector in the allocation-table
        // sector.
        std::memcpy(&sector, &file[512 + size_t(fatSector) * 512 + sector * 4], 4);
    }
    return links;
}

TEST_F(ActivityDbHostileTest, FlippedBytesOfTheFileItselfNeitherHangNorBlowUp)
{
    // Runs only in a process of its own, where the peak working set and a hung query affect no
    // other test.
    if (!RunsInAProcessOfItsOwn(L"ActivityDbHostileTest.FlippedBytesOfTheFileItselfNeitherHangNorBlowUp"))
        return;
    Write(FlipBase());
    const std::string valid = FileBytes(m_path);
    ASSERT_FALSE(valid.empty());
    // Computed once from the valid file, since flips never touch these bytes.
    const std::vector<bool> links = EntryLinks(valid);
    IGvcLogInfoQueryEngine& engine = Engine();
    const SIZE_T peakBefore = PeakWorkingSet();

    // A fixed seed, so the printed positions in the trace reproduce a failing file.
    std::mt19937 random(31);
    for (int file = 0; file < 200; ++file) {
        std::string bytes = valid;
        const int flips = 1 + static_cast<int>(random() % 4);
        std::string where;
        for (int i = 0; i < flips; ++i) {
            size_t at = random() % bytes.size();
            // Draws a new position until it is not a link byte.
            while (links[at])
                at = random() % bytes.size();
            // The mask is 1 to 255, so each XOR changes the byte.
            const char mask = static_cast<char>(1 + random() % 255);
            bytes[at] = static_cast<char>(bytes[at] ^ mask);
            where += " " + std::to_string(at);
        }
        SCOPED_TRACE("file " + std::to_string(file) + ", bytes changed at" + where);
        // The same engine reads every file, so anything it keeps from one file must not break the
        // next.
        WriteFileBytes(m_path, bytes);
        // Generous: a query takes milliseconds; only a loop or a buffer of gigabytes takes this long.
        QueryEverything(engine, std::chrono::seconds(20));
        if (HasFatalFailure())
            return;  // a query left behind still holds the file
        ExpectFileAndMutexFree();
    }
    // SIZE_T(256) << 20 is 268435456 bytes, a bound on how far the peak may rise across all 200
    // files.
    EXPECT_LT(PeakWorkingSet() - peakBefore, SIZE_T(256) << 20) << "no query took memory for what the file lacks";
}
