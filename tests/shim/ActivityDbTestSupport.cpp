/*
 * Provides the fixture and helpers for the activity database tests. Each fixture gets a file path
 * of its own, and so a mutex of its own, since the mutex is named from the file name. A clock seam
 * returns m_now. Write generates a database at that path. Engine() creates the engine from the
 * path and m_seams on its first call and returns that same engine afterwards, so any seam a test
 * sets must come before that call. The remaining functions read and patch file bytes, read the
 * memory peak and rerun one test in a child process.
 */
#include "ActivityDbTestSupport.h"

#include <psapi.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "GvcLogMutex.h"
#include "support/ChildProcess.h"

namespace ActivityDbTest {

SYSTEMTIME FixedNow()
{
    return GvcLogDb::Time(2026, 3, 1, 14, 30);
}

ActivityDbTest::ActivityDbTest()
{
    static std::atomic<int> counter{0};
    // The process id separates processes running side by side, and the counter separates the
    // fixtures within one process.
    m_path = m_folder / (L"gvclogdb-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                         std::to_wstring(++counter) + L".dat");
    // The seam reads m_now at each call, so a test that changes m_now moves the engine's clock.
    m_seams.getLocalTime = [this](SYSTEMTIME* now) { *now = m_now; };
}

void ActivityDbTest::Write(const GvcLogDb::Database& database)
{
    std::string error;
    // A failed ASSERT here ends only this helper, not the test that called it.
    ASSERT_EQ(S_OK, GvcLogDb::Write(database, m_path, &error)) << error;
}

void ActivityDbTest::Write(const GvcLogDb::Element& root)
{
    std::string error;
    ASSERT_EQ(S_OK, GvcLogDb::Write(root, m_path, &error)) << error;
}

IGvcLogInfoQueryEngine& ActivityDbTest::Engine()
{
    if (!m_engine) {
        IGvcLogInfoQueryEngine* created = nullptr;
        EXPECT_EQ(0u, CreateGvcLogInfoQueryEngine(m_path.c_str(), m_seams, &created));
        m_engine.reset(created);
    }
    return *m_engine;
}

void ActivityDbTest::ExpectFileAndMutexFree()
{
    // Opened without sharing: no handle, the reader's or a storage's, is left on the file
    // (which may be too corrupt for a storage to open).
    HANDLE file = CreateFileW(m_path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(INVALID_HANDLE_VALUE, file) << GetLastError();
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);

    // A mutex is re-entrant for its owner, so only another thread shows whether it is free.
    DWORD wait = WAIT_FAILED;
    std::thread other([&] {
        HANDLE mutex = OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, GvcLogMutex::NameFor(m_path).c_str());
        if (!mutex)
            return;
        wait = WaitForSingleObject(mutex, 0);
        // WAIT_ABANDONED also grants ownership, so the mutex is released in that case too, though
        // the expectation below still fails. If the open fails, wait stays WAIT_FAILED.
        if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED)
            ReleaseMutex(mutex);
        CloseHandle(mutex);
    });
    other.join();
    EXPECT_EQ(WAIT_OBJECT_0, wait);
}

GvcLogDb::Database OneUser(std::vector<GvcLogDb::Day> days, std::optional<GvcLogDb::LoginRecord> login)
{
    GvcLogDb::Database database;
    GvcLogDb::User user;
    user.id = L"alice";
    user.days = std::move(days);
    user.login = login;
    database.users.push_back(std::move(user));
    return database;
}

GvcLogDb::Day NamedDay(const std::wstring& name)
{
    GvcLogDb::Day day;
    day.name = name;
    return day;
}

GvcLogDb::User UserNamed(const std::wstring& id)
{
    GvcLogDb::User user;
    user.id = id;
    return user;
}

std::wstring GeneratorPath()
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path = self;
    // rfind returning npos makes the offset 0, so a path without a backslash gives the bare file
    // name.
    return path.substr(0, path.rfind(L'\\') + 1) + L"gvclogdb-gen.exe";
}

std::string FileBytes(const std::wstring& path)
{
    std::string bytes;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "cannot open the file: " << GetLastError();
        return bytes;
    }
    LARGE_INTEGER size = {};
    GetFileSizeEx(file, &size);
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr));
    EXPECT_EQ(bytes.size(), read);
    CloseHandle(file);
    return bytes;
}

void WriteFileBytes(const std::wstring& path, const std::string& bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file) << GetLastError();
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    EXPECT_EQ(bytes.size(), written);
    CloseHandle(file);
}

bool SetStreamSizeInFile(const std::wstring& path, const std::wstring& name, uint32_t size)
{
    constexpr size_t kHeader = 512, kEntry = 128, kNameLength = 0x40, kKind = 0x42, kSize = 0x78;
    std::string bytes = FileBytes(path);
    const std::string wanted(reinterpret_cast<const char*>(name.c_str()), (name.size() + 1) * sizeof(wchar_t));
    // Steps through every 128-byte slot past the header, not only directory sectors, so a slot
    // counts only when its name length, kind and name bytes all match.
    for (size_t entry = kHeader; entry + kEntry <= bytes.size(); entry += kEntry) {
        uint16_t nameLength = 0;
        std::memcpy(&nameLength, &bytes[entry + kNameLength], 2);
        if (nameLength != wanted.size() || bytes[entry + kKind] != 2 || bytes.compare(entry, wanted.size(), wanted) != 0)
            continue;
        std::memcpy(&bytes[entry + kSize], &size, 4);
        // Zeroes the upper half of the 64-bit size field.
        std::memset(&bytes[entry + kSize + 4], 0, 4);
        WriteFileBytes(path, bytes);
        return true;
    }
    return false;
}

SIZE_T PeakWorkingSet()
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof(counters);
    EXPECT_TRUE(K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters)));
    return counters.PeakWorkingSetSize;
}

bool RunsInAProcessOfItsOwn(const std::wstring& testName)
{
    constexpr wchar_t kOwnProcess[] = L"PEXLO_ACTIVITYDB_OWN_PROCESS";
    // With no buffer, this returns the length the value needs, which is non-zero whenever the
    // variable is set.
    if (GetEnvironmentVariableW(kOwnProcess, nullptr, 0) != 0)
        return true;
    SetEnvironmentVariableW(kOwnProcess, L"1");  // the child inherits it
    const TestSupport::ChildResult run = TestSupport::RunSelf(L"--gtest_filter=" + testName, 600000);
    // Cleared again so that the parent's later tests run in its own process.
    SetEnvironmentVariableW(kOwnProcess, nullptr);
    EXPECT_EQ(0u, run.exitCode) << run.output;
    // The child must report exactly one passing test.
    EXPECT_NE(std::string::npos, run.output.find("[  PASSED  ] 1 test")) << run.output;
    return false;
}

}  // namespace ActivityDbTest
