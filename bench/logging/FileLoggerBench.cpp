// Lines per second through the file logger from 8 threads, against the floor: the same line's
// bytes appended from 8 threads to one file kept open with FILE_APPEND_DATA. The logger does
// per line what keeps its files whole across processes (the writers' mutex, a "log.ini" load,
// a file lookup, an open and a close), so the ratio printed at the end says what that costs.
#include <benchmark/benchmark.h>

#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "CLogging.h"
#include "FileSystem.h"
#include "ShlObjAPI.h"
#include "UniqueHandle.h"

namespace {

constexpr int kThreads = 8;
constexpr wchar_t kText[] = L"Published Core.ParentalControls.State for the protected users of this machine";

// ProgramData for the logger: a folder of the run's own.
class BenchFolderShell : public Vantor::ShlObjAPI {
public:
    explicit BenchFolderShell(std::wstring folder) : m_folder(std::move(folder)) {}
    HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID, DWORD, HANDLE, PWSTR* path) override
    {
        *path = static_cast<PWSTR>(CoTaskMemAlloc((m_folder.size() + 1) * sizeof(wchar_t)));
        if (*path == nullptr)
            return E_OUTOFMEMORY;
        wcscpy(*path, m_folder.c_str());
        return S_OK;
    }

private:
    std::wstring m_folder;
};

std::wstring& RunFolder()
{
    static std::wstring folder;
    return folder;
}

ETWLogging::CLogging& Logger()
{
    static ETWLogging::CLogging* logger = [] {
        auto* created = new ETWLogging::CLogging(std::make_shared<BenchFolderShell>(RunFolder()));
        created->Init(L"Bench", nullptr, nullptr);
        return created;
    }();
    return *logger;
}

void BM_FileLogger_Lines(benchmark::State& state)
{
    ETWLogging::CLogging& logger = Logger();
    for (auto _ : state) {
        if (logger.WriteEntry(L"FileLoggerBench", L"Bench::Lines", 42, 3, kText) != ERROR_SUCCESS)
            state.SkipWithError("the entry was not written");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FileLogger_Lines)->Threads(kThreads)->UseRealTime();

HANDLE FloorFile()
{
    static Vantor::UniqueKernelHandle file(CreateFileW((RunFolder() + L"\\floor.log").c_str(),
                                                       FILE_APPEND_DATA | SYNCHRONIZE,
                                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    return file.get();
}

void BM_Floor_WriteFile(benchmark::State& state)
{
    std::wstring line;
    Logger().FormatEntry(L"FileLoggerBench", L"Bench::Lines", 42, 3, kText, line);
    const DWORD bytes = static_cast<DWORD>(line.size() * sizeof(wchar_t));
    const HANDLE file = FloorFile();
    for (auto _ : state) {
        DWORD written = 0;
        if (!WriteFile(file, line.data(), bytes, &written, nullptr))
            state.SkipWithError("WriteFile failed");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Floor_WriteFile)->Threads(kThreads)->UseRealTime();

// The usual table, then the logger's lines per second as a fraction of the floor's.
class LinesReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto rate = run.counters.find("items_per_second");
            if (!run.error_occurred && rate != run.counters.end() &&
                (run.run_type == Run::RT_Iteration || run.aggregate_name == "median"))
                m_linesPerSecond[run.run_name.function_name] = rate->second;
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const double logger = m_linesPerSecond["BM_FileLogger_Lines"];
        const double floor = m_linesPerSecond["BM_Floor_WriteFile"];
        if (logger > 0 && floor > 0)
            std::printf("lines per second, 8 threads: file logger %.0f, WriteFile floor %.0f; the floor is %.1fx "
                        "faster\n", logger, floor, floor / logger);
    }

private:
    std::map<std::string, double> m_linesPerSecond;
};

}  // namespace

int main(int argc, char** argv)
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    RunFolder() = std::wstring(temp) + L"PexloFileLoggerBench." + std::to_wstring(GetCurrentProcessId());
    // The logger's default settings: the ring of three 256 KiB files turns during the run.
    CreateDirectoryW(RunFolder().c_str(), nullptr);

    benchmark::Initialize(&argc, argv);
    LinesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    Vantor::RemoveDirectoryTree(RunFolder().c_str());
    return 0;
}
