// main() of the COM test executables: the tests run on a single-threaded apartment, as the
// suite's user interface does.
#include <gtest/gtest.h>

#include <objbase.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        return 3;
    const int result = RUN_ALL_TESTS();
    CoUninitialize();
    return result;
}
