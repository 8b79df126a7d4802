// The default log builder's choice between the file and the event-trace logger, with HKLM
// redirected to a private key of the test's process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "CETWLogging.h"
#include "CLogging.h"
#include "CObfuscatedRegKey.h"
#include "DefaultLogBuilder.h"
#include "RegistryTestKey.h"

using ETWLogging::CDefaultLogBuilder;
using ETWLogging::CLoggingIf;

namespace {

constexpr wchar_t kSwitchKey[] = L"SOFTWARE\\Brevant\\Logging";
constexpr wchar_t kSwitch[] = L"Logging Mechanism";

// Outcome of one build: File for a CLogging, Trace for a CETWLogging, and None when no logger came
// back or it is neither type.
enum class Built { None, File, Trace };

class LoggerSelection : public RegistryTest::TestKey {
protected:
    void SetUp() override
    {
        TestKey::SetUp();
        // An ASSERT here stops the test before its body runs, so a failed override never lets the
        // builder read the real machine settings.
        ASSERT_EQ(RegOverridePredefKey(HKEY_LOCAL_MACHINE, m_key), ERROR_SUCCESS);
    }
    void TearDown() override
    {
        // The redirection is undone before the base class tears down m_key, so HKLM is never left
        // pointing at a removed key.
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        TestKey::TearDown();
    }

    void SetSwitch(DWORD value, bool scrambled)
    {
        // The key is created first so that both write paths below can open it with KEY_SET_VALUE
        // alone.
        MakeKey(kSwitchKey);
        if (scrambled) {
            Vantor::CObfuscatedRegKey key;
            ASSERT_EQ(key.Open(m_key, kSwitchKey, KEY_SET_VALUE), ERROR_SUCCESS);
            ASSERT_EQ(key.SetDWORDValue(kSwitch, value), ERROR_SUCCESS);
            return;
        }
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(m_key, kSwitchKey, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
        RegistryTest::WriteRaw(key, kSwitch, REG_DWORD, &value, sizeof(value));
        RegCloseKey(key);
    }

    // Calls BuildEx with no event-trace name and the application name App. After a failed call it
    // reports None only while the slot is still null.
    Built Build(int mode, Vantor::CRegKey* key = nullptr, const wchar_t* suffix = nullptr)
    {
        CDefaultLogBuilder builder;
        CLoggingIf* logger = nullptr;
        if (!builder.BuildEx(nullptr, L"App", nullptr, suffix, mode, &logger, key))
            return logger == nullptr ? Built::None : Built::Trace;  // a failed build leaves the slot alone
        // Taking ownership here deletes the logger on every return path below.
        std::unique_ptr<CLoggingIf> owned(logger);
        // CLogging is tested first, and a logger of neither type maps to None.
        if (dynamic_cast<ETWLogging::CLogging*>(logger) != nullptr)
            return Built::File;
        return dynamic_cast<ETWLogging::CETWLogging*>(logger) != nullptr ? Built::Trace : Built::None;
    }
};

TEST_F(LoggerSelection, OnlyAScrambledOneSelectsTheFileLogger)
{
    // With no switch written at all, the builder falls back to the event-trace logger.
    EXPECT_EQ(Build(0), Built::Trace);  // no key at all
    const struct {
        DWORD value;
        bool scrambled;
        Built expected;
    } cases[] = {
        {1, true, Built::File},
        {0, true, Built::Trace},
        {2, true, Built::Trace},
        {1, false, Built::Trace},  // a plain DWORD is not a record
    };
    for (const auto& c : cases) {
        // Every case rewrites the same value, so the builder sees only the current case's setting.
        SetSwitch(c.value, c.scrambled);
        EXPECT_EQ(Build(0), c.expected) << c.value << (c.scrambled ? " scrambled" : " plain");
    }
}

TEST_F(LoggerSelection, ModeOneForcesTheFileLoggerAndAGivenKeyReplacesTheRegistry)
{
    // A scrambled 0 selects the event-trace logger, so any File result in the loop comes from the
    // mode alone.
    SetSwitch(0, true);
    const struct {
        int mode;
        Built expected;
    } modes[] = {{1, Built::File}, {2, Built::Trace}, {-1, Built::Trace}};  // only the file logger's value
    // Mode 1 overrides the switch, while 2 and -1 leave the switch's choice in place.
    for (const auto& m : modes)
        EXPECT_EQ(Build(m.mode), m.expected) << m.mode;

    // The passed-in key takes the place of the registry: its value of 1 must win while the
    // registry switch still holds 0.
    MakeKey(L"Given");
    Vantor::CObfuscatedRegKey given;
    ASSERT_EQ(given.Open(m_key, L"Given", KEY_ALL_ACCESS), ERROR_SUCCESS);
    ASSERT_EQ(given.SetDWORDValue(kSwitch, 1), ERROR_SUCCESS);
    EXPECT_EQ(Build(0, &given), Built::File);
}

TEST_F(LoggerSelection, RefusalsLeaveTheSlotAlone)
{
    SetSwitch(1, true);
    // With the switch selecting the file logger, an empty suffix makes both mode 0 and mode 1
    // fail, but a non-empty suffix succeeds.
    EXPECT_EQ(Build(0, nullptr, L""), Built::None);  // an empty suffix, for both loggers
    EXPECT_EQ(Build(1, nullptr, L""), Built::None);
    EXPECT_EQ(Build(0, nullptr, L"host"), Built::File);

    // The slot points at a live logger beforehand, so the final comparison would catch any
    // overwrite on failure.
    ETWLogging::CETWLogging held;
    CLoggingIf* slot = &held;
    EXPECT_FALSE(ETWLogging::CreateFileLogger(nullptr, L"App", nullptr, nullptr, &slot));
    EXPECT_FALSE(ETWLogging::CreateETWLogger(nullptr, L"App", nullptr, nullptr, &slot));
    EXPECT_EQ(slot, &held);
}

TEST_F(LoggerSelection, AnEventTraceNameWithoutSettingsFailsAndBuildFallsBackToTheDefaultApplication)
{
    // BuildEx with an event-trace name that has no settings fails and leaves the slot null. Build
    // then succeeds with the default application name.
    CDefaultLogBuilder builder;
    CLoggingIf* logger = nullptr;
    EXPECT_FALSE(builder.BuildEx(L"NoSuchApp", L"App", nullptr, nullptr, 0, &logger, nullptr));
    EXPECT_EQ(logger, nullptr);
    ASSERT_TRUE(builder.Build(L"App", nullptr, nullptr, 0, &logger, nullptr));
    std::unique_ptr<CLoggingIf> owned(logger);
    auto* trace = dynamic_cast<ETWLogging::CETWLogging*>(logger);
    ASSERT_NE(trace, nullptr);
    EXPECT_EQ(trace->Properties().appName, L"ZEV");
}

}  // namespace
