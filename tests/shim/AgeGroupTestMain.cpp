// main() of the age-group and resource-string tests: child scenarios first (the resource
// library binding is made once per process); otherwise the object's log lines are recorded and
// the tests run on a single-threaded apartment, as the suite's user interface does.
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
