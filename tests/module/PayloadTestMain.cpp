// Shared main() of the payload tests: the log front end records into memory, so tests can
// check the lines the module writes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sdk/LogCapture.h"

int main(int argc, char** argv)
{
    SdkTest::InstallLogCapture();
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
