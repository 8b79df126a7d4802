// main() of the COM test executables that leave the prefix's stand-ins alone: the tests run on a
// single-threaded apartment where the configuration store cannot be created, and the object's
// tasks, which create stores of their own on threads of their own, find none either; nor does
// anything here reach the analytics sink. Other entries that run meanwhile own those stand-ins'
// state, their journals and their one-shot faults.
#include <gtest/gtest.h>

#include <objbase.h>

#include <cstdio>
#include <string>

#include "UnavailableStore.h"
#include "common/AbsentHere.h"
#include "common/Journal.h"

namespace {

constexpr const wchar_t* kAbsent[] = {L"GvsConfig", L"Analytics"};

// PEXLO_STANDINS_ABSENT's value: the components above.
std::wstring AbsentComponents()
{
    std::wstring names;
    for (const wchar_t* component : kAbsent)
        names += (names.empty() ? L"" : L";") + std::wstring(component);
    return names;
}

// Records this process left in the journals of the stand-ins it must not reach.
size_t RecordsOfThisProcess()
{
    size_t records = 0;
    for (const wchar_t* component : kAbsent) {
        for (const Standins::JournalEntry& entry : Standins::JournalRead(component))
            records += entry.Number("pid") == static_cast<long long>(GetCurrentProcessId());
    }
    return records;
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // For the processes the tests start too.
    SetEnvironmentVariableW(Standins::kAbsentVariable, AbsentComponents().c_str());
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        return 3;
    int result = 3;
    {
        UnavailableStore store;
        if (UnavailableStore::Current())
            result = RUN_ALL_TESTS();
    }
    CoUninitialize();
    if (const size_t records = RecordsOfThisProcess()) {
        std::printf("the stand-ins of the prefix journaled %zu calls from this process\n", records);
        result = result == 0 ? 4 : result;
    }
    return result;
}
