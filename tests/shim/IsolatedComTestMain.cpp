// main() of the COM test executables that leave the prefix's stand-ins alone: the tests run on a
// single-threaded apartment where the configuration store cannot be created, and the object's
// tasks, which create stores of their own on threads of their own, find none either; nor does
// anything here reach the analytics sink. Other entries that run meanwhile own those stand-ins'
// state, their journals and their one-shot faults.
#include <gtest/gtest.h>

#include <objbase.h>

#include <cstdio>
#include <string>
#include <vector>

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

// When this process started, as a journal record's "t" gives a time.
std::string StartedUtc()
{
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        return std::string();
    return Standins::JournalTime(created);
}

// Records this process left in the journals of the stand-ins it must not reach, each as
// "<component>: <record>". Wine gives the numbers of ended processes out again, so a record of
// this process's number that is older than this process is another's.
std::vector<std::string> RecordsOfThisProcess()
{
    const std::string started = StartedUtc();
    std::vector<std::string> records;
    for (const wchar_t* component : kAbsent) {
        const std::wstring wide(component);
        for (const Standins::JournalEntry& entry : Standins::JournalRead(component)) {
            const std::wstring written = entry.Text("t");
            if (entry.Number("pid") == static_cast<long long>(GetCurrentProcessId()) &&
                std::string(written.begin(), written.end()) >= started)
                records.push_back(std::string(wide.begin(), wide.end()) + ": " + entry.line);
        }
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
    const std::vector<std::string> records = RecordsOfThisProcess();
    if (!records.empty()) {
        std::printf("the stand-ins of the prefix journaled %zu calls from this process:\n", records.size());
        for (const std::string& record : records)
            std::printf("  %s\n", record.c_str());
        result = result == 0 ? 4 : result;
    }
    return result;
}
