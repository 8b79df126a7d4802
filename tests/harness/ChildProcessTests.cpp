// What a test learns of the processes it starts: their output and exit code, in bounded time,
// whatever those processes leave behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/ChildProcess.h"
#include "support/Deadline.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

std::wstring SelfPath()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

// Starts a copy of this program that inherits our standard output and error and outlives us.
int LeaveGrandchildHoldingOutput()
{
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::wstring commandLine = L"\"" + SelfPath() + L"\" --scenario=linger";
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
        return 3;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    std::printf("grandchild %lu started\n", process.dwProcessId);
    std::fflush(stdout);
    return 0;
}

int RunScenario(const std::string& scenario)
{
    if (scenario == "leave-grandchild")
        return LeaveGrandchildHoldingOutput();
    if (scenario == "linger") {
        Sleep(120000);
        return 0;
    }
    if (scenario == "hang") {
        std::printf("hanging\n");
        std::fflush(stdout);
        Sleep(INFINITE);
    }
    if (scenario == "count") {
        // Numbered lines of nine bytes, written without pause until the process is ended.
        const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
        for (unsigned n = 0;; ++n) {
            char line[16];
            std::snprintf(line, sizeof(line), "%08u\n", n);
            DWORD written = 0;
            if (!WriteFile(output, line, 9, &written, nullptr))
                return 4;
        }
    }
    if (scenario == "environment") {
        for (const wchar_t* name : {L"TEST_PREMATURE_EXIT_FILE", L"PEXLO_CHILD_PROBE"}) {
            wchar_t value[64] = {};
            const DWORD length = GetEnvironmentVariableW(name, value, 64);
            std::printf("%ls=%ls\n", name, length == 0 ? L"(unset)" : value);
        }
        return 0;
    }
    if (scenario == "crash-on-worker") {
        std::thread([] {
            volatile int* volatile nowhere = nullptr;
            *nowhere = 1;
        }).join();
        return 0;
    }
    if (scenario == "throw-on-worker") {
        std::thread([] { RaiseException(0xE0000042, 0, 0, nullptr); }).join();
        return 0;
    }
    return 2;
}

void EndProcess(DWORD processId)
{
    if (HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, processId)) {
        TerminateProcess(process, 0);
        WaitForSingleObject(process, 10000);
        CloseHandle(process);
    }
}

TEST(ChildProcessTest, AGrandchildHoldingTheOutputPipeDoesNotHoldTheTest)
{
    // Shared with the run's thread, which a hang leaves behind.
    auto child = std::make_shared<TestSupport::ChildResult>();
    const bool returned =
        TestSupport::FinishesWithin(30s, [child] { *child = TestSupport::RunSelf(L"--scenario=leave-grandchild"); });
    ASSERT_TRUE(returned) << "the run waited for the grandchild, which keeps the pipe for two minutes";
    EXPECT_EQ(0u, child->exitCode);
    unsigned long grandchild = 0;
    ASSERT_EQ(1, std::sscanf(child->output.c_str(), "grandchild %lu started", &grandchild)) << child->output;
    EndProcess(grandchild);
}

TEST(ChildProcessTest, AChildPastItsTimeOutIsEndedAndSaysSo)
{
    const TestSupport::ChildResult child = TestSupport::RunSelf(L"--scenario=hang", 3000);
    EXPECT_TRUE(child.timedOut);
    EXPECT_EQ(TestSupport::kTimedOutExitCode, child.exitCode);
    EXPECT_THAT(child.output, testing::HasSubstr("hanging"));
}

// The lines "00000000" on: how many came whole and in order, and whether anything else came.
struct CountedLines {
    unsigned inOrder = 0;
    bool gapOrJunk = false;
};

CountedLines ReadCountedLines(const std::string& output)
{
    CountedLines counted;
    for (size_t at = 0; at < output.size(); at += 9, ++counted.inOrder) {
        char expected[16];
        std::snprintf(expected, sizeof(expected), "%08u\n", counted.inOrder);
        if (output.compare(at, 9, expected) != 0) {
            counted.gapOrJunk = true;
            break;
        }
    }
    return counted;
}

// A child ended at its time-out is read to the end: a read that completed just as the time ran
// out still carries its part of the output.
TEST(ChildProcessTest, AChildEndedAtItsTimeOutLosesNoOutput)
{
    constexpr int kRuns = 24, kAtOnce = 4;
    std::vector<TestSupport::ChildResult> runs(kRuns);
    for (int first = 0; first < kRuns; first += kAtOnce) {
        std::vector<std::thread> batch;
        for (int run = first; run < first + kAtOnce; ++run)
            batch.emplace_back([&runs, run] { runs[run] = TestSupport::RunSelf(L"--scenario=count", 3000); });
        for (std::thread& thread : batch)
            thread.join();
    }
    size_t lines = 0;
    for (int run = 0; run < kRuns; ++run) {
        const TestSupport::ChildResult& child = runs[run];
        // On a very busy machine Wine now and then fails to start a process at all: such a run
        // ends at once without a word, and proves nothing either way.
        if (!child.timedOut && child.output.empty())
            continue;
        EXPECT_TRUE(child.timedOut) << "run " << run << ": exit code " << child.exitCode;
        const CountedLines counted = ReadCountedLines(child.output);
        EXPECT_FALSE(counted.gapOrJunk) << "run " << run << ": line " << counted.inOrder << " of "
                                        << child.output.size() / 9 << " is not the next one";
        EXPECT_EQ(child.output.size() % 9, 0u) << "run " << run;
        lines += counted.inOrder;
    }
    EXPECT_GT(lines, 0u) << "no child wrote anything before its time-out";
}

// The runner tells this program where its premature-exit file is; a child that ran tests of its
// own would make and remove the same file.
TEST(ChildProcessTest, AChildGetsTheEnvironmentButNotTheRunnersPrematureExitFile)
{
    wchar_t saved[MAX_PATH] = {};
    const bool had = GetEnvironmentVariableW(L"TEST_PREMATURE_EXIT_FILE", saved, MAX_PATH) != 0;
    SetEnvironmentVariableW(L"TEST_PREMATURE_EXIT_FILE", L"Z:\\nowhere\\premature-exit");
    SetEnvironmentVariableW(L"PEXLO_CHILD_PROBE", L"kept");
    const TestSupport::ChildResult child = TestSupport::RunSelf(L"--scenario=environment");
    SetEnvironmentVariableW(L"TEST_PREMATURE_EXIT_FILE", had ? saved : nullptr);
    SetEnvironmentVariableW(L"PEXLO_CHILD_PROBE", nullptr);
    EXPECT_EQ(0u, child.exitCode);
    EXPECT_THAT(child.output, testing::HasSubstr("TEST_PREMATURE_EXIT_FILE=(unset)"));
    EXPECT_THAT(child.output, testing::HasSubstr("PEXLO_CHILD_PROBE=kept"));
}

TEST(ChildProcessTest, AChildThatCrashesOnAWorkerThreadFailsWithTheExceptionNamed)
{
    struct Case {
        const wchar_t* scenario;
        const char* reported;
    };
    for (const Case& c : {Case{L"--scenario=crash-on-worker", "unhandled exception 0xC0000005 at "},
                          Case{L"--scenario=throw-on-worker", "unhandled exception 0xE0000042 at "}}) {
        const TestSupport::ChildResult child = TestSupport::RunSelf(c.scenario);
        EXPECT_NE(0u, child.exitCode) << child.output;
        EXPECT_FALSE(child.timedOut);
        EXPECT_THAT(child.output, testing::HasSubstr(c.reported));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string scenario = TestSupport::ScenarioFromCommandLine(argc, argv);
    if (!scenario.empty())
        return RunScenario(scenario);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
