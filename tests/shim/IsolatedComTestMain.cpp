// main() of the COM test executables that leave the prefix's configuration store alone: the
// tests run on a single-threaded apartment where the store cannot be created.
#include <gtest/gtest.h>

#include <objbase.h>

#include "UnavailableStore.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        return 3;
    int result = 3;
    {
        UnavailableStore store;
        if (UnavailableStore::Current())
            result = RUN_ALL_TESTS();
    }
    CoUninitialize();
    return result;
}
