// The time-zone table and the local zone's key name against laid-out tables behind a redirected
// HKLM, where GetTimeZoneInformation still answers from the real one. The prefix's real table
// is tried with several TZ values by the local-zone scenario (tests/shim/CMakeLists.txt).
#include <gmock/gmock.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "MachineKeyRedirect.h"
#include "TimeZoneManager.h"
#include "sdk/LogCapture.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The prefix's real table under the TZ that ctest gives this process, with the zone it should
// find in PEXLO_EXPECTED_ZONE ("-" for none); skipped in ordinary runs.
TEST(LocalTimeZone, MatchesTheZoneExpectedForThisProcessesTz)
{
    // An unset variable gives 0 and a skip; otherwise the value is compared whole with the key
    // name found, or is "-" when none should be found.
    wchar_t expected[128] = {};
    if (GetEnvironmentVariableW(L"PEXLO_EXPECTED_ZONE", expected, 128) == 0)
        GTEST_SKIP() << "runs from the PexloLocalTimeZone_* tests";
    SdkTest::TakeLogLines();
    // The sentinel shows whether a failed lookup left the name alone.
    std::wstring name = L"unchanged";
    const bool found = CTimeZoneManager().GetLocalTimeZone(name);
    if (std::wstring(expected) == L"-") {
        EXPECT_FALSE(found);
        EXPECT_EQ(L"unchanged", name);
        EXPECT_THAT(SdkTest::TakeLogLines(),
                    Contains("4:Shared\\TimeZoneManager:CTimeZoneManager::GetLocalTimeZone:GetLocalTimeZone() "
                             "failed\r\n"));
    } else {
        EXPECT_TRUE(found);
        EXPECT_EQ(expected, name);
    }
}

// A laid-out "Time Zones" table; the local zone is UTC's (TZ=UTC for every test).
class TimeZoneTable : public MachineKeyRedirect {
protected:
    // Key path inside the redirected HKLM under which every test lays out its zones.
    const std::wstring kZones = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones";

    // HKLM is redirected first; the local zone then comes from GetTimeZoneInformation, and the
    // laid-out keys are built to match it or to miss it.
    void SetUp() override
    {
        MachineKeyRedirect::SetUp();
        ASSERT_NE(TIME_ZONE_ID_INVALID, GetTimeZoneInformation(&m_local));
        SdkTest::TakeLogLines();
    }

    // The registry's 44-byte form of a zone's biases and dates.
    static std::vector<BYTE> Tzi(const TIME_ZONE_INFORMATION& zone)
    {
        std::vector<BYTE> bytes(44);
        std::memcpy(&bytes[0], &zone.Bias, 4);
        std::memcpy(&bytes[4], &zone.StandardBias, 4);
        std::memcpy(&bytes[8], &zone.DaylightBias, 4);
        std::memcpy(&bytes[12], &zone.StandardDate, 16);
        std::memcpy(&bytes[28], &zone.DaylightDate, 16);
        return bytes;
    }

    // Std is the name the first pass compares; Dlt and Display are derived from the key.
    void PutZone(const std::wstring& key, const std::wstring& standardName, const std::vector<BYTE>& tzi)
    {
        const std::wstring path = kZones + L"\\" + key;
        PutText(path, L"Std", standardName);
        PutText(path, L"Dlt", L"Daylight of " + key);
        PutText(path, L"Display", L"(UTC) " + key);
        Put(path, L"TZI", REG_BINARY, tzi.data(), static_cast<DWORD>(tzi.size()));
    }

    std::wstring LocalZone(bool expectFound)
    {
        std::wstring name = L"unchanged";
        EXPECT_EQ(expectFound, CTimeZoneManager().GetLocalTimeZone(name));
        return name;
    }

    // The real local zone read in SetUp; every laid-out TZI is built from it or from a changed
    // copy.
    TIME_ZONE_INFORMATION m_local{};
};

TEST_F(TimeZoneTable, FirstPassTakesTheFirstKeyWithTheLocalNameAndBiases)
{
    TIME_ZONE_INFORMATION other = m_local;
    other.Bias += 60;
    PutZone(L"Aardvark", m_local.StandardName, Tzi(other));      // bias differs
    PutZone(L"zulu", m_local.StandardName, Tzi(m_local));
    PutZone(L"Beta", m_local.StandardName, Tzi(m_local));        // before "zulu" in any case
    PutZone(L"Alpha", L"Another name", Tzi(m_local));            // name differs

    // Aardvark and Alpha are rejected, so the first remaining key, Beta, is returned, and only the
    // informational line is logged.
    EXPECT_EQ(L"Beta", LocalZone(true));
    const auto lines = SdkTest::TakeLogLines();
    EXPECT_THAT(lines, ElementsAre(StartsWith("1:Shared\\TimeZoneManager:CTimeZoneManager::GetLocalTimeZone:"
                                              "GetTimeZoneInformation() returns ")));
}

TEST_F(TimeZoneTable, SecondPassMatchesBiasesAndBothDatesInCaseInsensitiveKeyOrder)
{
    TIME_ZONE_INFORMATION daylightBiasOnly = m_local;
    daylightBiasOnly.DaylightBias = -77;  // not compared
    TIME_ZONE_INFORMATION otherDate = m_local;
    otherDate.StandardDate.wMonth = 10;
    TIME_ZONE_INFORMATION otherDaylightDate = m_local;
    otherDaylightDate.DaylightDate.wMilliseconds += 1;  // the last of its 16 bytes
    // No key's Std equals the local name, so the first pass finds nothing and the second compares
    // Bias, StandardBias and both dates, but not DaylightBias.
    PutZone(L"Daylight", L"Translated name", Tzi(otherDaylightDate));
    PutZone(L"Early", L"Translated name", Tzi(otherDate));
    // Both Mid and late match in the second pass; a case-sensitive order would put "M" before "l"
    // and return Mid.
    PutZone(L"Mid", L"Translated name", Tzi(m_local));
    PutZone(L"late", L"Translated name", Tzi(daylightBiasOnly));

    EXPECT_EQ(L"late", LocalZone(true));  // "late" sorts before "Mid" when case is folded
    EXPECT_THAT(SdkTest::TakeLogLines(),
                Contains("2:Shared\\TimeZoneManager:CTimeZoneManager::GetLocalTimeZone:GetLocalTimeZone() unable to "
                         "find matching Time Zone name, try comparing actual TZI data\r\n"));
}

TEST_F(TimeZoneTable, NoMatchLeavesTheNameAndLogsTheFailure)
{
    TIME_ZONE_INFORMATION other = m_local;
    other.StandardBias = 30;
    // The name matches but StandardBias does not, so neither pass accepts Only.
    PutZone(L"Only", m_local.StandardName, Tzi(other));

    EXPECT_EQ(L"unchanged", LocalZone(false));
    EXPECT_THAT(SdkTest::TakeLogLines(),
                Contains("4:Shared\\TimeZoneManager:CTimeZoneManager::GetLocalTimeZone:GetLocalTimeZone() failed\r\n"));

    // With the whole table removed the lookup still fails and leaves the name alone.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft");
    EXPECT_EQ(L"unchanged", LocalZone(false));
}

TEST_F(TimeZoneTable, ValuesAreReadWithinTheirFields)
{
    TIME_ZONE_INFORMATION zone{};
    zone.Bias = -330;
    zone.StandardBias = 1;
    zone.DaylightBias = -60;
    zone.StandardDate = {0, 10, 0, 5, 3, 0, 0, 0};
    zone.DaylightDate = {0, 3, 0, 5, 2, 0, 30, 500};
    std::vector<BYTE> tzi = Tzi(zone);
    // A 40-character standard name is read back as 31 characters, which with the terminator fill
    // StandardName's 32 WCHARs.
    PutZone(L"Full", std::wstring(40, L's'), tzi);
    std::vector<BYTE> longer = tzi;
    // A TZI value of 48 bytes, four more than the record, leaves the zone's numbers zero while its
    // names are still read.
    longer.resize(48, 0xEE);
    PutZone(L"Longer", L"Longer", longer);
    // A 40-byte value is copied into the start of the record, so Bias and most of DaylightDate are
    // read, but not its seconds (30) or milliseconds (500).
    std::vector<BYTE> shorter(tzi.begin(), tzi.begin() + 40);
    PutZone(L"Shorter", L"Shorter", shorter);
    // A key with no values still yields an entry, every byte of which is zero.
    MakeKey(kZones + L"\\Bare");

    const CTimeZoneManager manager;
    const auto& zones = manager.Zones();
    ASSERT_EQ(4u, zones.size());
    // "FULL" and "longer" find keys written as "Full" and "Longer", so the table's keys compare
    // without regard to case.
    const TIME_ZONE_INFORMATION& full = zones.at(L"FULL");
    EXPECT_EQ(std::wstring(31, L's'), full.StandardName);
    EXPECT_EQ(std::wstring(L"Daylight of Full"), full.DaylightName);
    EXPECT_EQ(-330, full.Bias);
    EXPECT_EQ(1, full.StandardBias);
    EXPECT_EQ(-60, full.DaylightBias);
    EXPECT_EQ(10, full.StandardDate.wMonth);
    EXPECT_EQ(3, full.DaylightDate.wMonth);

    const TIME_ZONE_INFORMATION& longerZone = zones.at(L"longer");
    EXPECT_EQ(0, longerZone.Bias);
    EXPECT_EQ(0, longerZone.StandardDate.wMonth);
    EXPECT_EQ(std::wstring(L"Longer"), longerZone.StandardName);

    const TIME_ZONE_INFORMATION& shorterZone = zones.at(L"Shorter");
    EXPECT_EQ(-330, shorterZone.Bias);
    EXPECT_EQ(3, shorterZone.DaylightDate.wMonth);
    EXPECT_EQ(2, shorterZone.DaylightDate.wHour);
    EXPECT_EQ(0, shorterZone.DaylightDate.wSecond);  // bytes 40 to 43 stay zero
    EXPECT_EQ(0, shorterZone.DaylightDate.wMilliseconds);

    TIME_ZONE_INFORMATION zero{};
    EXPECT_EQ(0, std::memcmp(&zero, &zones.at(L"Bare"), sizeof(zero)));

    const auto lines = SdkTest::TakeLogLines();
    // Of the four keys, exactly one logs a failed copy of its TZI value.
    EXPECT_EQ(1, std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
                  return line.rfind("4:Shared\\TimeZoneManager:CTimeZoneManager::_FillDZIWithRegSettings:"
                                    "Failed to copy memory to regTZI(Err ", 0) == 0;
              }));
}

}  // namespace
