// main() of the users and protection tests: child scenarios first (for process-wide state such
// as the resource library binding); otherwise the log lines of the object linked into the test
// are recorded, and the tests run on a single-threaded apartment, as the suite's user interface
// does.
#include <gtest/gtest.h>

#include <objbase.h>

#include "sdk/LogCapture.h"
#include "sdk/SdkScenarios.h"
#include "support/ChildProcess.h"

int main(int argc, char** argv)
{
    const std::string scenario = TestSupport::ScenarioFromCommandLine(argc, argv);
    if (!scenario.empty())
        return SdkTest::RunScenario(scenario);
    ::testing::InitGoogleTest(&argc, argv);
    SdkTest::InstallLogCapture();
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        return 3;
    const int result = RUN_ALL_TESTS();
    CoUninitialize();
    return result;
}
