// Each query of the activity database reader over a year of heavy activity (465 days, hundreds
// of records a day), against the floor: a bare sequential read of the same streams through
// IStorage (open the file, then each storage and stream, Stat, Read), with no mutex, no
// parsing and no result. Both run in every iteration, in alternating order, and each
// benchmark reports its query's time per iteration and `ratio`, the query's total time over
// the floor's. The machine is shared and noisy: the ratio is the figure that matters.
#include <benchmark/benchmark.h>
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GvcLogDb.h"
#include "IGvcLogInfoQueryEngine.h"

namespace {

// Sizes of the generated year: 465 days of 300 blocked-site records and 200 restricted-time
// records each, 500 records a day or 232,500 in all, with sites drawn from 400 addresses in 25
// categories.
constexpr int kDays = 465;
constexpr int kBlockedPerDay = 300;
constexpr int kRestrictedPerDay = 200;
constexpr int kCategories = 25;
constexpr int kAddresses = 400;
constexpr wchar_t kUser[] = L"Emma";

// A fixed "now" is shared by two sides: the writer names each day back from it with DayName, and
// the engine gets it through its getLocalTime seam. So the days the engine computes are the days
// written, whatever the real clock says.
const SYSTEMTIME kNow = GvcLogDb::Time(2026, 12, 12, 18, 0);

int64_t Ticks()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

double Seconds(int64_t ticks)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(ticks) / static_cast<double>(frequency.QuadPart);
}

// The year of activity, written once per run into the temporary folder.
class ActivityFile {
public:
    ActivityFile()
    {
        wchar_t folder[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, folder);
        // The process ID in the name keeps two concurrent runs from writing over each other's
        // file.
        m_path = std::wstring(folder) + L"activitydb-bench-" + std::to_wstring(GetCurrentProcessId()) + L".dat";
        GvcLogDb::User user;
        user.id = kUser;
        user.login = GvcLogDb::LoginRecord{GvcLogDb::Time(2026, 12, 12, 7, 45)};
        for (int ago = 0; ago < kDays; ++ago) {
            GvcLogDb::Day day;
            day.name = GvcLogDb::DayName(kNow, ago);
            m_dayNames.push_back(day.name);
            // Minutes cycle through 60 to 359: ago 0 gives 60, ago 299 gives 359, ago 300 gives 60
            // again.
            day.minutes = 60 + ago % 300;
            for (int i = 0; i < kBlockedPerDay; ++i) {
                const int site = (ago * 7 + i * 13) % kAddresses;
                day.blocked.push_back({L"www.site" + std::to_wstring(site) + L".example.com/path",
                                       "Category" + std::to_string(site % kCategories),
                                       GvcLogDb::Time(2026, 1, 1, static_cast<WORD>(i % 24), static_cast<WORD>(i % 60))});
            }
            // Restricted times fall in hours 20 to 23, the hour cycling by i % 4 and the minute by
            // i % 60.
            for (int i = 0; i < kRestrictedPerDay; ++i)
                day.restricted.push_back(
                    GvcLogDb::Time(2026, 1, 1, static_cast<WORD>(20 + i % 4), static_cast<WORD>(i % 60)));
            user.days.push_back(std::move(day));
        }
        GvcLogDb::Database database;
        database.users.push_back(std::move(user));
        std::string error;
        // Every benchmark needs the file, so a failed write ends the process rather than timing
        // against nothing.
        if (FAILED(GvcLogDb::Write(database, m_path, &error))) {
            std::fprintf(stderr, "cannot write the activity file: %s\n", error.c_str());
            std::exit(1);
        }
        GvcLogInfoSeams seams;
        seams.getLocalTime = [](SYSTEMTIME* now) { *now = kNow; };
        IGvcLogInfoQueryEngine* engine = nullptr;
        // CreateGvcLogInfoQueryEngine returns 0 on success; anything else ends the run.
        if (CreateGvcLogInfoQueryEngine(m_path.c_str(), seams, &engine) != 0) {
            std::fprintf(stderr, "cannot create the engine\n");
            std::exit(1);
        }
        // The unique_ptr takes ownership, so the engine is destroyed with delete when reset.
        m_engine.reset(engine);
    }
    ~ActivityFile()
    {
        // Destroying the engine before DeleteFileW means nothing of the engine is left when the
        // file is removed.
        m_engine.reset();
        DeleteFileW(m_path.c_str());
    }

    const std::wstring& Path() const { return m_path; }
    const std::vector<std::wstring>& DayNames() const { return m_dayNames; }
    IGvcLogInfoQueryEngine& Engine() { return *m_engine; }

private:
    std::wstring m_path;
    std::vector<std::wstring> m_dayNames;  // newest first, as code 465 reads them
    std::unique_ptr<IGvcLogInfoQueryEngine> m_engine;
};

ActivityFile& File()
{
    // Built on the first call, which Compare makes before timing starts, and kept until static
    // destruction at exit; C++ runs this initialisation once even across threads.
    static ActivityFile file;
    return file;
}

// ---- The floor: bare IStorage reads ----

template <typename T>
struct Released {
    // Owns one COM reference: the address of p goes to the out-parameter of an open or enumerate
    // call, and the destructor releases it if that call set it.
    T* p = nullptr;
    ~Released()
    {
        if (p)
            p->Release();
    }
};

// Compound-file sub-storages and streams must be opened with STGM_SHARE_EXCLUSIVE; the root is
// opened the same way here.
constexpr DWORD kRead = STGM_READ | STGM_SHARE_EXCLUSIVE;

size_t ReadStream(IStorage* storage, const wchar_t* name, std::vector<char>& buffer)
{
    Released<IStream> stream;
    // A missing or unopenable stream counts as zero bytes.
    if (FAILED(storage->OpenStream(name, nullptr, kRead, 0, &stream.p)))
        return 0;
    STATSTG stat = {};
    stream.p->Stat(&stat, STATFLAG_NONAME);
    // The buffer is sized from the low 32 bits of the stream size and filled by one Read; the
    // return is the count Read reports.
    buffer.resize(stat.cbSize.LowPart);
    ULONG read = 0;
    stream.p->Read(buffer.data(), stat.cbSize.LowPart, &read);
    return read;
}

std::vector<std::wstring> Names(IStorage* storage)
{
    std::vector<std::wstring> names;
    Released<IEnumSTATSTG> enumerator;
    if (FAILED(storage->EnumElements(0, nullptr, 0, &enumerator.p)))
        return names;
    STATSTG stat = {};
    // Next returns S_OK while it fetched an element; each name is allocated by COM and freed here
    // after it is copied.
    while (enumerator.p->Next(1, &stat, nullptr) == S_OK) {
        names.emplace_back(stat.pwcsName);
        CoTaskMemFree(stat.pwcsName);
    }
    return names;
}

// Opens the file and the user's storage and hands them to `read`.
size_t BareUser(const std::function<size_t(IStorage* root, IStorage* user)>& read)
{
    Released<IStorage> root, user;
    // Short-circuit: if the file does not open, the user's storage is never tried, and either
    // failure makes the floor read 0 bytes.
    if (FAILED(StgOpenStorage(File().Path().c_str(), nullptr, kRead, nullptr, 0, &root.p)) ||
        FAILED(root.p->OpenStorage(kUser, nullptr, kRead, nullptr, 0, &user.p)))
        return 0;
    return read(root.p, user.p);
}

size_t BareDays(IStorage* user, const std::vector<std::wstring>& days, const wchar_t* stream)
{
    std::vector<char> buffer;
    size_t bytes = 0;
    for (const std::wstring& name : days) {
        Released<IStorage> day;
        // A day whose storage does not open adds nothing, and the loop goes on.
        if (SUCCEEDED(user->OpenStorage(name.c_str(), nullptr, kRead, nullptr, 0, &day.p)))
            bytes += ReadStream(day.p, stream, buffer);
    }
    return bytes;
}

// The floor of a query over days: the stream of every day of code 465, or of every day the
// user's storage lists (code 2).
std::function<size_t()> BareDayStreams(const wchar_t* stream, bool listed = false)
{
    // Each call reopens the file and storages, so the floor pays the open costs on every
    // iteration.
    return [stream, listed] {
        return BareUser([&](IStorage*, IStorage* user) {
            // With listed set, the names come from enumerating the user's storage on each call, so
            // enumeration is part of that floor. Otherwise the names recorded at write time are
            // used.
            return BareDays(user, listed ? Names(user) : File().DayNames(), stream);
        });
    };
}

// ---- Query against floor ----

void Compare(benchmark::State& state, const std::function<void()>& query, const std::function<size_t()>& floor)
{
    // Builds the file and engine before the first timed iteration, so that cost lands in neither
    // total.
    File();
    int64_t queryTicks = 0, floorTicks = 0;
    // Alternating which side runs first spreads the effect of running second, such as warmer
    // caches, evenly over query and floor. Iteration 1 runs floor then query, iteration 2 query
    // then floor.
    bool floorFirst = true;
    for (auto _ : state) {
        int64_t q = 0, f = 0;
        if (floorFirst) {
            const int64_t t0 = Ticks();
            // DoNotOptimize keeps the byte count, and so the reads, from being discarded.
            benchmark::DoNotOptimize(floor());
            const int64_t t1 = Ticks();
            query();
            q = Ticks() - t1;
            f = t1 - t0;
        } else {
            const int64_t t0 = Ticks();
            query();
            const int64_t t1 = Ticks();
            benchmark::DoNotOptimize(floor());
            f = Ticks() - t1;
            q = t1 - t0;
        }
        floorFirst = !floorFirst;
        queryTicks += q;
        floorTicks += f;
        // Only the query's time becomes the iteration time that UseManualTime reports; the floor
        // goes into the counters below.
        state.SetIterationTime(Seconds(q));
    }
    // Mean floor time per iteration in milliseconds: 2 s of floor ticks over 100 iterations gives
    // 20.
    state.counters["floor_ms"] = Seconds(floorTicks) * 1000.0 / static_cast<double>(state.iterations());
    // Totals, not per-iteration figures: 3 s of query over 1.5 s of floor gives 2.0. A zero floor
    // total gives 0 rather than a division by zero.
    state.counters["ratio"] = floorTicks ? static_cast<double>(queryTicks) / static_cast<double>(floorTicks) : 0.0;
}

// Any nonzero result ends the process, so no figure is reported for a query that did not succeed.
void Check(DWORD result)
{
    if (result != 0) {
        std::fprintf(stderr, "query failed with %lu\n", result);
        std::exit(1);
    }
}

// Argument: the time-frame code, 465 (the days computed from the date) or 2 (the days listed).
void BM_BlockedWebSites(benchmark::State& state)
{
    // The argument registered below is 100 + kDays, which is 565, or 2; only 2 switches the floor
    // to the listed days.
    const LONG code = static_cast<LONG>(state.range(0));
    Compare(
        state,
        [code] {
            CBlockedWebSites* sites = nullptr;
            Check(File().Engine().Query_BlockedWebSites(kUser, code, &sites));
            // The caller owns the result, and deleting it is part of the timed query.
            delete sites;
        },
        BareDayStreams(L"blockedwebsite.dat", code == 2));
}

void BM_InternetAccessSchedule(benchmark::State& state)
{
    Compare(
        state,
        [] {
            CInternetAccessSchedule* schedule = nullptr;
            Check(File().Engine().Query_InternetAccessSchedule(kUser, 100 + kDays, &schedule));
            delete schedule;
        },
        BareDayStreams(L"timerestricted.dat"));
}

void BM_TotalTimeSpent(benchmark::State& state)
{
    Compare(
        state,
        [] {
            ULONG minutes = 0;
            Check(File().Engine().Query_TotalTimeSpent(kUser, 100 + kDays, &minutes));
        },
        [] {
            return BareUser([](IStorage*, IStorage* user) {
                std::vector<char> login;
                // The floor reads each day's timeusage.dat and the user's login.dat, and sums the
                // bytes.
                return BareDays(user, File().DayNames(), L"timeusage.dat") + ReadStream(user, L"login.dat", login);
            });
        });
}

void BM_GetFirstLogDate(benchmark::State& state)
{
    Compare(
        state,
        [] {
            SYSTEMTIME first = {};
            Check(File().Engine().GetFirstLogDate(kUser, &first));
        },
        [] { return BareUser([](IStorage*, IStorage* user) { return Names(user).size(); }); });
}

void BM_GetLastLoginTime(benchmark::State& state)
{
    Compare(
        state,
        [] {
            SYSTEMTIME login = {};
            Check(File().Engine().GetLastLoginTime(kUser, &login));
        },
        [] {
            return BareUser([](IStorage*, IStorage* user) {
                std::vector<char> login;
                return ReadStream(user, L"login.dat", login);
            });
        });
}

void BM_EnumUsers(benchmark::State& state)
{
    Compare(
        state,
        [] {
            std::vector<std::wstring> users;
            Check(File().Engine().EnumUsers(&users));
        },
        [] {
            // The floor opens the file and enumerates the root; no user storage is opened.
            Released<IStorage> root;
            if (FAILED(StgOpenStorage(File().Path().c_str(), nullptr, kRead, nullptr, 0, &root.p)))
                return size_t{0};
            return Names(root.p).size();
        });
}

}  // namespace

// UseManualTime makes each iteration's time the one Compare sets with SetIterationTime. The first
// benchmark runs once with 565 and once with 2.
BENCHMARK(BM_BlockedWebSites)->Arg(100 + kDays)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InternetAccessSchedule)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TotalTimeSpent)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetFirstLogDate)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetLastLoginTime)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnumUsers)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // COM is initialised before any benchmark, since the storage calls and the lazily built file
    // all run inside them.
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CoUninitialize();
    return 0;
}
