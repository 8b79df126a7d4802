// main() of the users and protection tests: the log lines of the object linked into the test
// are recorded, and the tests run on a single-threaded apartment, as the suite's user interface
// does.
#include <gtest/gtest.h>

#include <objbase.h>

#include "sdk/LogCapture.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    SdkTest::InstallLogCapture();
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        return 3;
    const int result = RUN_ALL_TESTS();
    CoUninitialize();
    return result;
}
