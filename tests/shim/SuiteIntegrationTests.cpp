// The suite integration methods: the settings page started from its registered server, the
// protection overview's answer, the end-of-life banner and the report link, against the
// stand-ins installed in the prefix.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>
#include <comdef.h>

#include <string>
#include <vector>

#include "BvParentalControlsTestAccess.h"
#include "ProtectionTestSupport.h"
#include "common/Journal.h"
#include "common/Knobs.h"
#include "common/StandinsReset.h"

using namespace ProtectionTest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

constexpr wchar_t kLaunchFailed[] = L"Unable to launch GVC settings page";
constexpr wchar_t kSettingsPageServer[] =
    L"Software\\Classes\\CLSID\\{E0EC0F2B-773D-4dd7-BE6C-7D85D6AA6269}\\LocalServer32";
constexpr wchar_t kInstalledSettingsPage[] = L"C:\\Program Files\\PexloStandins\\settings page\\SettingsPageStandIn.exe";
// A class of this test's own.
constexpr wchar_t kTestClass[] = L"{5D0E3C9A-41B7-4C55-9E2A-7A1F0C3B9D21}";
constexpr wchar_t kTestClassKey[] = L"Software\\Classes\\CLSID\\{5D0E3C9A-41B7-4C55-9E2A-7A1F0C3B9D21}";

void SetDefaultText(const std::wstring& keyPath, const std::wstring& text)
{
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, &key, nullptr));
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

std::wstring DefaultText(const std::wstring& keyPath)
{
    wchar_t text[1024] = {};
    DWORD size = sizeof(text) - sizeof(wchar_t);
    RegGetValueW(HKEY_LOCAL_MACHINE, keyPath.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, text, &size);
    return text;
}

// The settings page's starts by this test process, waiting up to 60 s for `count` of them.
std::vector<Standins::JournalEntry> OwnStarts(size_t count)
{
    std::vector<Standins::JournalEntry> own;
    for (int attempt = 0; attempt < 600; ++attempt) {
        own.clear();
        for (auto& record : Standins::JournalRead(L"SettingsPage", L"Start"))
            if (record.Number("parentPid") == static_cast<long long>(GetCurrentProcessId()))
                own.push_back(std::move(record));
        if (own.size() >= count)
            break;
        Sleep(100);
    }
    return own;
}

class SuiteIntegration : public InstalledStandins {
protected:
    void SetUp() override
    {
        InstalledStandins::SetUp();
        ASSERT_EQ(S_OK, StandinsReset(L"SettingsPage"));
        ASSERT_TRUE(object);
    }
    void TearDown() override
    {
        StandinsReset(L"SettingsPage");
        InstalledStandins::TearDown();
    }
    HRESULT Launch(LONG& result)
    {
        NewResult();
        result = 77;
        return object->LaunchGVCSettingsPage(Result(), &result);
    }

    RegisteredObject object;
};

TEST_F(SuiteIntegration, TheSettingsPageStartsFromItsQuotedRegisteredPathWithoutBeingWaitedFor)
{
    ASSERT_EQ(std::wstring(L"\"") + kInstalledSettingsPage + L"\"", DefaultText(kSettingsPageServer))
        << "registered in quotes, in a folder whose name has a blank";
    Standins::Knobs(L"SettingsPage").Set(L"HoldMs", 30000);
    LONG result = 0;
    ASSERT_EQ(S_OK, Launch(result));
    EXPECT_EQ(0, result);
    EXPECT_THAT(PutNames(*bag), ElementsAre(L"successful"));
    EXPECT_EQ(VARIANT_TRUE, Successful(*bag));

    const auto starts = OwnStarts(1);
    ASSERT_EQ(1u, starts.size());
    EXPECT_EQ(std::wstring(L"\"") + kInstalledSettingsPage + L"\" gvc_settings", starts[0].Text("commandLine"));
    // Still holding: the call came back without waiting for it.
    const HANDLE page = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(starts[0].Number("pid")));
    ASSERT_NE(nullptr, page);
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(page, 0));
    TerminateProcess(page, 0);
    CloseHandle(page);
}

TEST_F(SuiteIntegration, ASettingsPageThatCannotBeStartedIsReported)
{
    const std::wstring registered = DefaultText(kSettingsPageServer);
    struct Case {
        const char* what;
        std::wstring server;
    } cases[] = {
        {"no such program", L"\"C:\\Program Files\\PexloStandins\\settings page\\Missing.exe\""},
        // Fits the 260-character path buffer, but not with its quotes and argument.
        {"too long a command line", L"C:\\" + std::wstring(240, L'x') + L".exe"},
        {"not registered", L""},
    };
    for (const Case& c : cases) {
        SetDefaultText(kSettingsPageServer, c.server);
        LONG result = 77;
        ASSERT_EQ(S_OK, Launch(result)) << c.what;
        EXPECT_EQ(0, result) << c.what;
        EXPECT_EQ(VARIANT_FALSE, Successful(*bag)) << c.what;
        EXPECT_EQ(kLaunchFailed, ErrorMessage(*bag)) << c.what;
    }
    SetDefaultText(kSettingsPageServer, registered);
    EXPECT_THAT(OwnStarts(0), IsEmpty()) << "nothing was started";
}

TEST_F(SuiteIntegration, TheServerPathOfAClassIsFoundWithOrWithoutBraces)
{
    wchar_t path[MAX_PATH] = {L'#'};
    using Access = CBvParentalControlsTestAccess;
    EXPECT_FALSE(Access::GetModulePathFromClsid(kTestClass, path, MAX_PATH));
    EXPECT_STREQ(L"", path) << "emptied";

    SetDefaultText(std::wstring(kTestClassKey) + L"\\LocalServer32", L"\"C:\\A Folder\\server.exe\"");
    EXPECT_TRUE(Access::GetModulePathFromClsid(kTestClass, path, MAX_PATH));
    EXPECT_STREQ(L"C:\\A Folder\\server.exe", path) << "the quotes are removed";
    const std::wstring bare(kTestClass + 1, kTestClass + wcslen(kTestClass) - 1);
    EXPECT_TRUE(Access::GetModulePathFromClsid(bare.c_str(), path, MAX_PATH));
    EXPECT_STREQ(L"C:\\A Folder\\server.exe", path);
    EXPECT_FALSE(Access::GetModulePathFromClsid(kTestClass, path, 10)) << "does not fit";

    SetDefaultText(std::wstring(kTestClassKey) + L"\\InprocServer32", L"C:\\in-process.dll");
    EXPECT_TRUE(Access::GetModulePathFromClsid(kTestClass, path, MAX_PATH));
    EXPECT_STREQ(L"C:\\in-process.dll", path) << "an in-process server comes first";
    EXPECT_FALSE(Access::GetModulePathFromClsid(L"", path, MAX_PATH));
    EXPECT_FALSE(Access::GetModulePathFromClsid(kTestClass, nullptr, MAX_PATH));
    EXPECT_FALSE(Access::GetModulePathFromClsid(kTestClass, path, 0));
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kTestClassKey);
}

}  // namespace
