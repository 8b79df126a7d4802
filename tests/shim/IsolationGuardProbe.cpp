// A test program on the isolated test main that leaves records in the configuration store's
// journal: one of its own, as a call that escaped the isolation would, and one under its process
// number from long before it started, as an ended process that Wine had given the same number
// would have. isolation-guard-check.sh runs it and reads what the main says of them.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "common/Journal.h"
#include "common/NamedMutexLock.h"

namespace {

TEST(IsolationGuardProbe, LeavesARecordInTheStoresJournal)
{
    ASSERT_TRUE(Standins::JournalAppend(L"GvsConfig", L"IsolationGuardProbe",
                                        Standins::JsonRecord().Text("call", L"an escaped call")));
}

TEST(IsolationGuardProbe, FindsARecordOfAnEarlierProcessWithItsNumber)
{
    const std::string line = "{\"t\":\"2000-01-01T00:00:00.000Z\",\"pid\":" + std::to_string(GetCurrentProcessId()) +
                             ",\"tid\":1,\"op\":\"IsolationGuardProbe\",\"call\":\"an earlier process's call\"}\n";
    Standins::NamedMutexLock lock(Standins::JournalMutexName(L"GvsConfig"));
    Standins::UniqueKernelHandle journal(CreateFileW(Standins::JournalPath(L"GvsConfig").c_str(), FILE_APPEND_DATA,
                                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                     OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(journal);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(journal.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr));
}

}  // namespace
