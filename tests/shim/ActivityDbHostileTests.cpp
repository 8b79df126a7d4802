// Corrupt databases read by every query: no crash, a known number, and the file and its
// mutex free afterwards, so no writer of the suite stays locked out.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>

#include "ActivityDbTestSupport.h"

using namespace ActivityDbTest;
using GvcLogDb::Element;

namespace {

struct HostileFile {
    std::string what;
    Element root;
};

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

Element AllStreams(const std::string& bytes)
{
    return Today({Element::Stream(L"blockedwebsite.dat", bytes), Element::Stream(L"timeusage.dat", bytes),
                  Element::Stream(L"timerestricted.dat", bytes)});
}

std::vector<HostileFile> HostileFiles()
{
    using namespace GvcLogDb;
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
    for (int seed = 0; seed < 6; ++seed) {
        std::string noise(1 + random() % 700, '\0');
        for (char& byte : noise)
            byte = static_cast<char>(random());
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
        for (LONG code : {0, 1, 2, 107, 465}) {
            ULONG minutes = 0;
            EXPECT_TRUE(known.count(engine.Query_TotalTimeSpent(L"alice", code, &minutes))) << code;

            CBlockedWebSites* sites = nullptr;
            const DWORD blocked = engine.Query_BlockedWebSites(L"alice", code, &sites);
            EXPECT_TRUE(known.count(blocked)) << code;
            std::unique_ptr<CBlockedWebSites> ownedSites(sites);
            if (ownedSites) {
                std::vector<CategoryHits> top;
                ownedSites->GetTopCategories(100, top);
            }

            CInternetAccessSchedule* schedule = nullptr;
            EXPECT_TRUE(known.count(engine.Query_InternetAccessSchedule(L"alice", code, &schedule))) << code;
            std::unique_ptr<CInternetAccessSchedule> ownedSchedule(schedule);
            if (ownedSchedule) {
                TimeGroupMap groups;
                EXPECT_EQ(0u, ownedSchedule->GroupTimes(CInternetAccessSchedule::kByMonth, groups));
            }
        }
        ExpectFileAndMutexFree();
    }
}
