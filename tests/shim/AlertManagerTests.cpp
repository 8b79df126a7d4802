// The time-zone alert through the alert object stand-in (created directly: session monikers do
// not work under Wine), its texts from a resource file in the test's own install folder.
#include <gmock/gmock.h>

#include <windows.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "GVSAlertManager.h"
#include "GvsFolders.h"
#include "FailureLogLines.h"
#include "MachineKeyRedirect.h"
#include "common/Journal.h"
#include "common/Knobs.h"
#include "sdk/LogCapture.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

constexpr wchar_t kComponent[] = L"BvAlert";
const std::wstring kProduct = L"Software\\Brevant\\GVS";

// The folder beside the test executable that holds the alert texts as "GvsRes2.dll".
std::wstring AlertTextsFolder()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    // Cutting at the last backslash drops the executable's own name, so C:\t\tests.exe becomes
    // C:\t, and the result is C:\t\alert-texts.
    folder.resize(folder.find_last_of(L'\\'));
    return folder + L"\\alert-texts";
}

class AlertManager : public MachineKeyRedirect {
protected:
    // The journal is cleared first, so no Show entry from an earlier test remains. Install Dir is
    // written after the redirect is set up, so it goes into the redirected key. Log lines from
    // setup are then drained, so each test sees only its own.
    void SetUp() override
    {
        ASSERT_TRUE(Standins::JournalClear(kComponent));
        MachineKeyRedirect::SetUp();
        PutText(kProduct, L"Install Dir", AlertTextsFolder());
        SdkTest::TakeLogLines();
    }

    // Only this component's entries recorded under "Show" are returned, in journal order.
    static std::vector<Standins::JournalEntry> Shows() { return Standins::JournalRead(kComponent, L"Show"); }
};

// Affiliate id 77 points the manager at Settings\77. The AlertTimeOut of 1234 stored there must
// come through unchanged as timeoutMs.
TEST_F(AlertManager, ShowsTheTimeZoneAlertOnceWithItsTextsAndTheAffiliateTimeOut)
{
    PutText(kProduct + L"\\Settings", L"affid", L"77");
    PutDword(kProduct + L"\\Settings\\77", L"AlertTimeOut", 1234);

    // In the console session the alert object is created directly. The "a session of its own" case
    // below shows that any other session goes through a session moniker.
    CGVSAlertManager().ShowTimeZoneUpdated(CGVSAlertManager::kConsoleSession);

    const auto shows = Shows();
    ASSERT_EQ(1u, shows.size());
    const Standins::JournalEntry& show = shows[0];
    EXPECT_EQ(L"Parental Controls", show.Text("t1"));
    EXPECT_EQ(L"Time zone updated", show.Text("t2"));
    EXPECT_EQ(L"Internet schedules now follow the computer's new time zone.", show.Text("t3"));
    EXPECT_EQ(L"", show.Text("t4"));
    EXPECT_EQ(0, show.Number("t4null", 1));
    EXPECT_EQ(L"GVS", show.Text("product"));
    EXPECT_EQ(L"19B9B9D2-BA4B-4ad1-B617-BF5A578A8417", show.Text("protectionType"));
    EXPECT_EQ(3, show.Number("a"));
    EXPECT_EQ(1, show.Number("b"));
    EXPECT_EQ(1234, show.Number("timeoutMs"));
    EXPECT_EQ(0, show.Number("f1", -1));
    EXPECT_EQ(0, show.Number("f2", -1));
    // The recorded thread is the calling one, so Show ran on the thread that called
    // ShowTimeZoneUpdated.
    EXPECT_EQ(static_cast<long long>(GetCurrentThreadId()), show.Number("tid"));
    EXPECT_THAT(TakeFailureLogLines(), IsEmpty());
}

// In both cases no whole four-byte DWORD setting exists, and the timeout falls back to 5000 ms. In
// the second case the affiliate value has the wrong type, REG_BINARY. The default value is a
// REG_DWORD that holds only two bytes.
TEST_F(AlertManager, TakesFiveSecondsWithoutAWholeTimeOutSetting)
{
    struct Case {
        const char* label;
        void (*store)();
    };
    const Case cases[] = {
        {"none", [] {}},
        {"another type, then a two-byte default",
         [] {
             PutText(kProduct + L"\\Settings", L"affid", L"77");
             const BYTE ones[] = {0xFF, 0xFF, 0xFF, 0xFF};
             Put(kProduct + L"\\Settings\\77", L"AlertTimeOut", REG_BINARY, ones, sizeof(ones));
             const BYTE ten[] = {0x0A, 0x00};
             Put(kProduct + L"\\Settings\\default", L"AlertTimeOut", REG_DWORD, ten, sizeof(ten));
         }},
    };
    for (const Case& c : cases) {
        // The journal is cleared for each case, so each iteration counts only its own Show.
        ASSERT_TRUE(Standins::JournalClear(kComponent));
        c.store();
        CGVSAlertManager().ShowTimeZoneUpdated(CGVSAlertManager::kConsoleSession);
        const auto shows = Shows();
        ASSERT_EQ(1u, shows.size()) << c.label;
        EXPECT_EQ(5000, shows[0].Number("timeoutMs")) << c.label;
    }
}

TEST_F(AlertManager, AFailedShowIsOnlyTheAlertObjectsBusiness)
{
    // This knob makes the alert object's Show fail. The manager still records exactly one show,
    // with that result, and logs no failure line.
    Standins::Knobs(kComponent).Set(L"ShowHr", L"0x80004005");  // lands in the redirected key
    CGVSAlertManager().ShowTimeZoneUpdated(CGVSAlertManager::kConsoleSession);
    ASSERT_EQ(1u, Shows().size());
    EXPECT_EQ(L"0x80004005", Shows()[0].Text("hr"));
    EXPECT_THAT(TakeFailureLogLines(), IsEmpty());
}

// Each case sets up one obstacle. It then checks that nothing is shown and that the failure log
// lines match, in order, by prefix.
TEST_F(AlertManager, ShowsNothingWhenTheAlertCannotBeMade)
{
    struct Case {
        const char* label;
        void (*arrange)();
        DWORD session;
        std::vector<const char*> failures;
    };
    const Case cases[] = {
        {"no install folder",
         [] { RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, L"Software\\Brevant\\GVS", L"Install Dir"); }, 0xFFFFFFFF,
         {"4:Shared\\GVSAlertManager:CGVSAlertManager::_LoadResourceFileIfNeeded:Failed to load the resource "
          "library (Error "}},
        {"alert object refuses creation",
         [] { Standins::Knobs(kComponent).Set(L"CreateHr", L"0x80004005"); }, 0xFFFFFFFF,
         {"4:Shared\\GVSAlertManager:CGVSAlertManager::_GetBvAlert:Failed to create alert object: 0x80004005 \r\n",
          "4:Shared\\GVSAlertManager:CGVSAlertManager::ShowTimeZoneUpdated:Unable to show Time Zone updated "
          "alert\r\n"}},
        {"a session of its own", [] {}, 3,
         {"4:Shared\\GVSAlertManager:CGVSAlertManager::_GetBvAlert:Failed to create alert object using session "
          "moniker: 0x",
          "4:Shared\\GVSAlertManager:CGVSAlertManager::ShowTimeZoneUpdated:Unable to show Time Zone updated "
          "alert\r\n"}},
    };
    for (const Case& c : cases) {
        // The install folder and the knobs are restored every time, because the previous case's
        // arrange step would otherwise stay in effect.
        PutText(kProduct, L"Install Dir", AlertTextsFolder());
        Standins::Knobs(kComponent).Clear();
        c.arrange();
        SdkTest::TakeLogLines();
        CGVSAlertManager().ShowTimeZoneUpdated(c.session);
        EXPECT_THAT(Shows(), IsEmpty()) << c.label;
        const auto failures = TakeFailureLogLines();
        ASSERT_EQ(c.failures.size(), failures.size()) << c.label;
        // Only prefixes are compared, so the error numbers and result codes that follow them may
        // vary.
        for (size_t i = 0; i < failures.size(); ++i)
            EXPECT_THAT(failures[i], StartsWith(c.failures[i])) << c.label;
    }
}

TEST_F(AlertManager, ResourceFileAndDataFolderPathsAreWholeOrNothing)
{
    wchar_t path[MAX_PATH] = {};
    ASSERT_TRUE(GetGvsResourceFilePath(path, MAX_PATH));
    EXPECT_EQ(AlertTextsFolder() + L"\\GvsRes2.dll", path);
    // The length is the folder plus 12 characters for "\GvsRes2.dll" plus one for the terminator.
    // A buffer one character short is refused rather than filled with a cut path.
    const DWORD exact = static_cast<DWORD>(AlertTextsFolder().size() + 12 + 1);
    EXPECT_TRUE(GetGvsResourceFilePath(path, exact));
    EXPECT_FALSE(GetGvsResourceFilePath(path, exact - 1));
    EXPECT_FALSE(GetGvsResourceFilePath(nullptr, MAX_PATH));
    EXPECT_TRUE(GetGvsInstallDir(path, MAX_PATH));
    EXPECT_EQ(AlertTextsFolder(), path);

    wchar_t common[MAX_PATH] = {};
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, common)));
    ASSERT_TRUE(GetGvsDataFolder(path, MAX_PATH));
    EXPECT_EQ(std::wstring(common) + L"\\Brevant\\GVS", path);
    // Five characters cannot hold the common application-data path, and a zero-sized buffer is
    // refused too.
    EXPECT_FALSE(GetGvsDataFolder(path, 5));
    EXPECT_FALSE(GetGvsDataFolder(path, 0));

    // Removing the whole Brevant tree removes Install Dir as well, so both install-based lookups
    // fail.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Brevant");
    EXPECT_FALSE(GetGvsResourceFilePath(path, MAX_PATH));
    EXPECT_FALSE(GetGvsInstallDir(path, MAX_PATH));
}

}  // namespace
