// RefreshState end to end: a request published on the bus, Vintaro.dll's handler in the
// module host, and the "Core.ParentalControls.State" publication seen by the host; against the
// floor of the same work without the bus or the module, the protection-state query that
// creates Pexlo's class and makes its two calls on the benchmark's own thread. The figure that
// matters is the ratio printed at the end (goal: at most 2x); the machine is shared and noisy.
#include <benchmark/benchmark.h>
#include <windows.h>

#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "ModuleHost.h"
#include "ParentalControlFactory.h"
#include "ProtectionState.h"
#include "common/ExecutableFolder.h"
#include "common/Knobs.h"

namespace {

constexpr wchar_t kRequest[] = L"Core.ParentalControls.RefreshState";
constexpr wchar_t kAnswer[] = L"Core.ParentalControls.State";

// One host for the whole run: its multithreaded apartment is there for both measurements.
ModHost::ModuleHost& Host()
{
    static ModHost::ModuleHost* host = [] {
        ModHost::HostOptions options;
        options.modulePath = Standins::ExecutableFolder() + L"\\Vintaro.dll";
        auto* made = new ModHost::ModuleHost(options);
        if (!made->Open())
            throw std::runtime_error("Vintaro did not start in the host");
        return made;
    }();
    return *host;
}

size_t Answers(const std::vector<ModHost::Publication>& seen)
{
    size_t count = 0;
    for (const ModHost::Publication& message : seen)
        count += message.name == kAnswer && message.source != ModHost::ModuleHost::kHostSource;
    return count;
}

void BM_Floor_PexloQueryAlone(benchmark::State& state)
{
    Host();
    Halden::ParentalControlFactory factory;
    for (auto _ : state) {
        std::wstring answer;
        if (!Halden::QueryProtectionState(factory, answer)) {
            state.SkipWithError("the protection-state query failed");
            break;
        }
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(BM_Floor_PexloQueryAlone)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Vintaro_RefreshStateThroughBus(benchmark::State& state)
{
    ModHost::ModuleHost& host = Host();
    for (auto _ : state) {
        const size_t before = Answers(host.Bus().Seen());
        host.Send(kRequest, L"{}");
        if (!host.Bus().WaitFor([&](const auto& seen) { return Answers(seen) > before; }, 30000)) {
            state.SkipWithError("RefreshState was not answered");
            break;
        }
    }
    host.Bus().ClearSeen();
}
BENCHMARK(BM_Vintaro_RefreshStateThroughBus)->UseRealTime()->Unit(benchmark::kMillisecond);

// Prints the usual table, then the end-to-end figure as a multiple of its floor.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            m_milliseconds[run.run_name.str()] = run.GetAdjustedRealTime();
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const double floor = m_milliseconds["BM_Floor_PexloQueryAlone/real_time"];
        const double measured = m_milliseconds["BM_Vintaro_RefreshStateThroughBus/real_time"];
        if (floor > 0 && measured > 0)
            std::printf("ratio RefreshState through the bus %6.2fx the floor (%.2f ms vs %.2f ms)\n",
                        measured / floor, measured, floor);
    }

private:
    std::map<std::string, double> m_milliseconds;
};

}  // namespace

int main(int argc, char** argv)
{
    // The bus stand-in journals every call to a file: a test facility, not routing.
    const Standins::Knobs busKnobs(L"Ferrolink");
    busKnobs.Set(L"Journal", 0);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    busKnobs.Remove(L"Journal");
    return 0;
}
