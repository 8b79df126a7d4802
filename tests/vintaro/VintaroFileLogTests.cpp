// Vintaro's log lines and the machine's logging switch: with the switch set to the file logger a
// line Vintaro logs lands in its log file, under the name the host gives the module; without it
// nothing is written there. Vintaro runs in a child process each time, because the logger is
// chosen once per process.
#include <gtest/gtest.h>

#include <windows.h>

#include <exception>
#include <string>

#include "ModuleLibrary.h"
#include "VintaroHostSupport.h"
#include "support/ChildProcess.h"
#include "support/FileLogCase.h"
#include "support/MachineLoggingSwitch.h"

namespace {

// The name the host gives the module becomes the logger's app folder; the DLL names the rest.
constexpr wchar_t kModuleName[] = L"VintaroFileLog";
constexpr wchar_t kRefusedStartLine[] = L"-- (Error)$ [VintaroFileLogT]$ Called on a module that is created.";

// The child: HKLM redirected to a private key that holds the switch, Vintaro loaded by full
// path, and a module started before it is initialised, which Vintaro refuses and logs.
int VintaroLogsScenario(DWORD switchValue)
{
    const TestSupport::MachineLoggingSwitch loggingSwitch(switchValue);
    if (!loggingSwitch.IsSet())
        return 3;
    try {
        const ModHost::ModuleLibrary library(VintaroTest::VintaroPath());
        void* handle = nullptr;
        if (library.Table().newModule(&handle, kModuleName) != ModHost::kStatusOk)
            return 4;
        const uint32_t started = library.Table().startModule(handle);
        library.Table().destroyModule(handle);
        return started == ModHost::kStatusInvalidState ? 0 : 5;
    } catch (const std::exception&) {
        return 6;
    }
}

TEST(VintaroFileLog, ALineVintaroLogsReachesItsFileOnlyWhenTheSwitchSelectsTheFileLogger)
{
    const TestSupport::FileLogCase test{TestSupport::ProgramDataLogFolder(kModuleName, L"Vintaro"), L"Vintaro000.log",
                                        1,  // whatever a machine-wide log.ini says
                                        "vintaro_logs", kRefusedStartLine};
    TestSupport::ExpectLineOnlyWithFileLogger(test);
}

}  // namespace

int main(int argc, char** argv)
{
    if (TestSupport::ScenarioFromCommandLine(argc, argv) == "vintaro_logs")
        return VintaroLogsScenario(TestSupport::SwitchFromCommandLine(argc, argv));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
