// What the runner of the test programs must see through:
//   RunnerProbe leave-child          starts a copy of itself that lingers for two minutes, as
//                                    Wine's desktop process or a COM server outlives a test,
//                                    and ends at once with exit code 0
//   RunnerProbe linger               says "lingering" and lingers for two minutes
//   RunnerProbe echo-input           prints the first line of its standard input, or says
//                                    that there is none
//   RunnerProbe --gtest_filter=...   GoogleTest: Probe.Finishes passes; Probe.EndsTheProcess
//                                    ends the process with exit code 0 in the middle of its test
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int LeaveChild()
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring commandLine = L"\"" + std::wstring(self) + L"\" linger";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION child{};
    // Nothing inherited: Wine hands the child this process's Unix standard error all the same.
    if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr,
                        &startup, &child))
        return 3;
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    std::printf("child %lu started\n", child.dwProcessId);
    return 0;
}

TEST(Probe, Finishes) {}

TEST(Probe, EndsTheProcess)
{
    std::fflush(stdout);
    ExitProcess(0);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "leave-child") == 0)
        return LeaveChild();
    if (argc == 2 && std::strcmp(argv[1], "echo-input") == 0) {
        char line[256] = {};
        if (!std::fgets(line, sizeof(line), stdin)) {
            std::printf("read nothing: the input is empty\n");
            return 0;
        }
        std::printf("read: %s", line);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "linger") == 0) {
        std::printf("lingering\n");
        std::fflush(stdout);
        Sleep(120000);
        return 0;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
