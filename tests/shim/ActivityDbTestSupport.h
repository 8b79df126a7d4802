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
    // The file opens read-write and exclusively, and another thread takes the mutex at once.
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

}  // namespace ActivityDbTest
