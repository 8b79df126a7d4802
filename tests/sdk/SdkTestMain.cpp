// Shared main() of the SDK test executables: child scenarios first, then the tests with the
// log front end recording into memory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "LogCapture.h"
#include "SdkScenarios.h"
#include "support/ChildProcess.h"

int main(int argc, char** argv)
{
    const std::string scenario = TestSupport::ScenarioFromCommandLine(argc, argv);
    if (!scenario.empty())
        return SdkTest::RunScenario(scenario);
    SdkTest::InstallLogCapture();
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
