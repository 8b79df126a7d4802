#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "GvcLogDb.h"
#include "IGvcLogInfoQueryEngine.h"
#include "sdk/TempFolder.h"

namespace ActivityDbTest {

// The local time that the engines of these tests see: 1 March 2026, 14:30, so yesterday is
// 28 February of a year without a leap day.
SYSTEMTIME FixedNow();

// A database file of its own (and so a mutex of its own) per test, and an engine over it that
// sees FixedNow().
class ActivityDbTest : public ::testing::Test {
protected:
    ActivityDbTest();

    void Write(const GvcLogDb::Database& database);
    void Write(const GvcLogDb::Element& root);
    IGvcLogInfoQueryEngine& Engine();
    // The file opens read-write without sharing, and another thread takes the mutex at once.
    void ExpectFileAndMutexFree();

    SdkTest::TempFolder m_folder{L"activitydb"};
    std::wstring m_path;
    SYSTEMTIME m_now = FixedNow();
    GvcLogInfoSeams m_seams;
    std::unique_ptr<IGvcLogInfoQueryEngine> m_engine;
};

// A user "alice" with the given days, or a bare day with a name.
GvcLogDb::Database OneUser(std::vector<GvcLogDb::Day> days, std::optional<GvcLogDb::LoginRecord> login = {});
GvcLogDb::Day NamedDay(const std::wstring& name);
GvcLogDb::User UserNamed(const std::wstring& id);

// The path of "gvclogdb-gen.exe", which lies beside the test executable.
std::wstring GeneratorPath();

// A file's bytes, and a file made of bytes (replaced if it exists).
std::string FileBytes(const std::wstring& path);
void WriteFileBytes(const std::wstring& path, const std::string& bytes);

// Rewrites the size that the compound file's directory entry of the stream `name` gives, as a
// corrupt file would carry it; false when the file has no stream entry of that name. Directory
// entries are 128 bytes on 128-byte boundaries past the 512-byte header: the name in UTF-16 at
// 0, its length in bytes with the terminator at 0x40, the kind (2: stream) at 0x42 and the size
// at 0x78.
bool SetStreamSizeInFile(const std::wstring& path, const std::wstring& name, uint32_t size);

// The most memory this process has had in use at once so far, in bytes.
SIZE_T PeakWorkingSet();

// A process's memory peak stays where an earlier test put it, so a test that measures one runs
// again in a process of its own: true there; in the caller false, after checking that run.
bool RunsInAProcessOfItsOwn(const std::wstring& testName);

}  // namespace ActivityDbTest
