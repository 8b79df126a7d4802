// main() of the COM test executables that leave the prefix's configuration store alone: the
// tests run on a single-threaded apartment where the store cannot be created, and the object's
// tasks, which create stores of their own on threads of their own, find none either. Other
// entries that run meanwhile own the store's state and its one-shot faults.
#include <gtest/gtest.h>

#include <objbase.h>

#include <cstdio>

#include "UnavailableStore.h"
#include "common/AbsentHere.h"
#include "common/Journal.h"

namespace {

constexpr wchar_t kStore[] = L"GvsConfig";

// Calls this process made on the prefix's store, as its journal shows them.
size_t StoreCallsOfThisProcess()
{
    size_t calls = 0;
    for (const Standins::JournalEntry& entry : Standins::JournalRead(kStore))
        calls += entry.Number("pid") == static_cast<long long>(GetCurrentProcessId());
    return calls;
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // For the processes the tests start too.
    SetEnvironmentVariableW(Standins::kAbsentVariable, kStore);
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        return 3;
    int result = 3;
    {
        UnavailableStore store;
        if (UnavailableStore::Current())
            result = RUN_ALL_TESTS();
    }
    CoUninitialize();
    if (const size_t calls = StoreCallsOfThisProcess()) {
        std::printf("the configuration store of the prefix took %zu calls from this process\n", calls);
        result = result == 0 ? 4 : result;
    }
    return result;
}
