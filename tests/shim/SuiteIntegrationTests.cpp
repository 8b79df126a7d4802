// The suite integration methods: the settings page started from its registered server, the
// protection overview's answer, the end-of-life banner and the report link, against the
// stand-ins installed in the prefix.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>
#include <comdef.h>
#include <tlhelp32.h>

#include <set>
#include <string>
#include <vector>

#include "BvParentalControlsTestAccess.h"
#include "ProtectionTestSupport.h"
#include "common/Journal.h"
#include "common/Knobs.h"
#include "common/Registry.h"
#include "common/StandinsReset.h"
#include "sdk/LogCapture.h"

using namespace ProtectionTest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Each;
using ::testing::StartsWith;

namespace {

// The error text the result bag receives whenever the settings page cannot be started.
constexpr wchar_t kLaunchFailed[] = L"Unable to launch GVC settings page";
// The settings page's registered local server; its default value is the command path the launch
// reads.
constexpr wchar_t kSettingsPageServer[] =
    L"Software\\Classes\\CLSID\\{E0EC0F2B-773D-4dd7-BE6C-7D85D6AA6269}\\LocalServer32";
// There is a blank in the folder name, so the path only works as a single program name when
// quoted.
constexpr wchar_t kInstalledSettingsPage[] = L"C:\\Program Files\\PexloStandins\\settings page\\SettingsPageStandIn.exe";
// A class of this test's own.
constexpr wchar_t kTestClass[] = L"{5D0E3C9A-41B7-4C55-9E2A-7A1F0C3B9D21}";
constexpr wchar_t kTestClassKey[] = L"Software\\Classes\\CLSID\\{5D0E3C9A-41B7-4C55-9E2A-7A1F0C3B9D21}";

// Creates the key if needed and sets its unnamed default value. The size includes the terminating
// null.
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
    // One character is held back so that the buffer always ends in a null. If the read fails, the
    // zero-filled buffer gives an empty string.
    DWORD size = sizeof(text) - sizeof(wchar_t);
    RegGetValueW(HKEY_LOCAL_MACHINE, keyPath.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, text, &size);
    return text;
}

// The settings page's starts by this test process, waiting up to 60 s for `count` of them.
std::vector<Standins::JournalEntry> OwnStarts(size_t count)
{
    std::vector<Standins::JournalEntry> own;
    for (int attempt = 0; attempt < 600; ++attempt) {
        // Each round rereads the whole journal, so what an earlier round collected is discarded.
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

// The processes this test process has started that are still running.
std::set<DWORD> RunningChildren()
{
    std::set<DWORD> children;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "no process snapshot: " << GetLastError();
        return children;
    }
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        if (entry.th32ParentProcessID == GetCurrentProcessId())
            children.insert(entry.th32ProcessID);
    CloseHandle(snapshot);
    return children;
}

void EndProcess(DWORD id)
{
    // A process that can no longer be opened is simply left alone.
    if (const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, id)) {
        TerminateProcess(process, 0);
        CloseHandle(process);
    }
}

// The installed settings page named by a path of exactly `length` characters: "." folders
// (and one doubled separator for an odd count) fill it out.
std::wstring InstalledPageOfLength(size_t length)
{
    const std::wstring installed = kInstalledSettingsPage;
    const size_t cut = installed.find_last_of(L'\\');
    std::wstring folder = installed.substr(0, cut + 1);
    const std::wstring file = installed.substr(cut + 1);
    if ((length - installed.size()) % 2 != 0)
        folder += L'\\';
    while (folder.size() + file.size() < length)
        folder += L".\\";
    return folder + file;
}

class SuiteIntegration : public RegisteredStandins {
protected:
    // Only these two components are registered for the fixture's object.
    SuiteIntegration() : RegisteredStandins({L"SettingsPage", L"SubMgr"}) {}

    // LaunchGVCSettingsPage with this server path registered: whether it reported success, and
    // the processes it started that still run (the page holds for 30 s).
    bool Launch(const std::wstring& server, std::set<DWORD>& started)
    {
        // Children that were running before the call are remembered, so that only processes the
        // launch started are counted.
        const std::set<DWORD> before = RunningChildren();
        SetDefaultText(kSettingsPageServer, server);
        // The 77 shows that the call overwrites the result.
        LONG result = 77;
        EXPECT_EQ(S_OK, CallFresh(&IBvParentalControls::LaunchGVCSettingsPage, result));
        started.clear();
        for (const DWORD child : RunningChildren())
            if (before.count(child) == 0)
                started.insert(child);
        // Success is what the method put into the bag, not the HRESULT.
        return Successful(*bag) == VARIANT_TRUE;
    }
};

TEST_F(SuiteIntegration, TheSettingsPageStartsFromItsQuotedRegisteredPathWithoutBeingWaitedFor)
{
    ASSERT_EQ(std::wstring(L"\"") + kInstalledSettingsPage + L"\"", DefaultText(kSettingsPageServer))
        << "registered in quotes, in a folder whose name has a blank";
    // The page program stays alive for 30 s, so finding it still running shows that the call did
    // not wait for it.
    Standins::Knobs(L"SettingsPage").Set(L"HoldMs", 30000);
    LONG result = 0;
    ASSERT_EQ(S_OK, CallFresh(&IBvParentalControls::LaunchGVCSettingsPage, result));
    EXPECT_EQ(0, result);
    EXPECT_THAT(PutNames(*bag), ElementsAre(L"successful"));
    EXPECT_EQ(VARIANT_TRUE, Successful(*bag));

    const auto starts = OwnStarts(1);
    ASSERT_EQ(1u, starts.size());
    // The command line is the quoted registered path followed by one argument.
    EXPECT_EQ(std::wstring(L"\"") + kInstalledSettingsPage + L"\" gvc_settings", starts[0].Text("commandLine"));
    // Still holding: the call came back without waiting for it.
    const HANDLE page = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(starts[0].Number("pid")));
    ASSERT_NE(nullptr, page);
    // A zero timeout that returns WAIT_TIMEOUT means the page process has not exited.
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(page, 0));
    // The page is ended here so that it does not outlive the test.
    TerminateProcess(page, 0);
    CloseHandle(page);
}

TEST_F(SuiteIntegration, ASettingsPageThatCannotBeStartedIsReported)
{
    // The registered value is saved so that it can be put back after the cases overwrite it.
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
        ASSERT_EQ(S_OK, CallFresh(&IBvParentalControls::LaunchGVCSettingsPage, result)) << c.what;
        EXPECT_EQ(0, result) << c.what;
        EXPECT_EQ(VARIANT_FALSE, Successful(*bag)) << c.what;
        EXPECT_EQ(kLaunchFailed, ErrorMessage(*bag)) << c.what;
    }
    SetDefaultText(kSettingsPageServer, registered);
    // With count 0 the journal is read once; no start by this process may appear.
    EXPECT_THAT(OwnStarts(0), IsEmpty()) << "nothing was started";
}

// The test expects a refusal, with the usual error text and no new child, whenever a quote is left
// in the path after the surrounding pair is removed.
TEST_F(SuiteIntegration, ARegisteredPathHoldingAQuoteStartsNothing)
{
    const std::wstring registered = DefaultText(kSettingsPageServer);
    Standins::Knobs(L"SettingsPage").Set(L"HoldMs", 30000);
    const std::wstring page = kInstalledSettingsPage;
    // Each would close the quoted program name early and pass the rest as arguments.
    for (const std::wstring& server : {page + L"\" injected-arg \"x", L"\"" + page + L"\" injected-arg \"x\"",
                                       page + L"\"" + L" & rem \""}) {
        std::set<DWORD> started;
        EXPECT_FALSE(Launch(server, started)) << server;
        EXPECT_EQ(kLaunchFailed, ErrorMessage(*bag));
        EXPECT_THAT(started, IsEmpty()) << server;
        // If a process did start despite the expectation, it is ended so that it does not linger.
        for (const DWORD child : started)
            EndProcess(child);
    }
    SetDefaultText(kSettingsPageServer, registered);
}

TEST_F(SuiteIntegration, TheSettingsPageCommandLineHoldsAtMost259Characters)
{
    const std::wstring registered = DefaultText(kSettingsPageServer);
    Standins::Knobs(L"SettingsPage").Set(L"HoldMs", 30000);
    // The command line is the quoted path, a blank and "gvc_settings": 15 characters more.
    std::set<DWORD> started;
    // 244 path characters plus 2 quotes plus " gvc_settings" (13) gives 259.
    const std::wstring longest = InstalledPageOfLength(244);
    EXPECT_TRUE(Launch(longest, started)) << ErrorMessage(*bag);
    ASSERT_EQ(1u, started.size()) << "the page itself, with a command line of 259 characters";
    const auto starts = OwnStarts(1);
    // The page is ended only after its start has been read from the journal.
    EndProcess(*started.begin());
    ASSERT_EQ(1u, starts.size());
    EXPECT_EQ(L"\"" + longest + L"\" gvc_settings", starts[0].Text("commandLine"));

    // One more path character makes 260, which the launch refuses.
    EXPECT_FALSE(Launch(InstalledPageOfLength(245), started)) << "260 characters";
    EXPECT_EQ(kLaunchFailed, ErrorMessage(*bag));
    EXPECT_THAT(started, IsEmpty());
    for (const DWORD child : started)
        EndProcess(child);
    SetDefaultText(kSettingsPageServer, registered);
}

TEST_F(SuiteIntegration, TheServerPathOfAClassIsFoundWithOrWithoutBraces)
{
    // The '#' shows that a failed lookup empties the buffer.
    wchar_t path[MAX_PATH] = {L'#'};
    using Access = CBvParentalControlsTestAccess;
    EXPECT_FALSE(Access::GetModulePathFromClsid(kTestClass, path, MAX_PATH));
    EXPECT_STREQ(L"", path) << "emptied";

    SetDefaultText(std::wstring(kTestClassKey) + L"\\LocalServer32", L"\"C:\\A Folder\\server.exe\"");
    EXPECT_TRUE(Access::GetModulePathFromClsid(kTestClass, path, MAX_PATH));
    EXPECT_STREQ(L"C:\\A Folder\\server.exe", path) << "the quotes are removed";
    // The same class without its braces, still found.
    const std::wstring bare(kTestClass + 1, kTestClass + wcslen(kTestClass) - 1);
    EXPECT_TRUE(Access::GetModulePathFromClsid(bare.c_str(), path, MAX_PATH));
    EXPECT_STREQ(L"C:\\A Folder\\server.exe", path);
    // Ten characters cannot hold the 22-character path.
    EXPECT_FALSE(Access::GetModulePathFromClsid(kTestClass, path, 10)) << "does not fit";

    SetDefaultText(std::wstring(kTestClassKey) + L"\\InprocServer32", L"C:\\in-process.dll");
    EXPECT_TRUE(Access::GetModulePathFromClsid(kTestClass, path, MAX_PATH));
    EXPECT_STREQ(L"C:\\in-process.dll", path) << "an in-process server comes first";
    // An empty class, a null buffer and a zero size each fail.
    EXPECT_FALSE(Access::GetModulePathFromClsid(L"", path, MAX_PATH));
    EXPECT_FALSE(Access::GetModulePathFromClsid(kTestClass, nullptr, MAX_PATH));
    EXPECT_FALSE(Access::GetModulePathFromClsid(kTestClass, path, 0));
    // The test's class key is removed so that later runs start unregistered.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kTestClassKey);
}

// ---- the protection overview, the banner and the report link -----------------------------

constexpr wchar_t kProtectionType[] = L"0F167695-3F7C-421c-89E8-40544CE9D1AA";
// The leave-behind key, removed in each case and again in teardown.
constexpr wchar_t kLeaveBehindKey[] = L"Software\\Brevant\\GVS\\Settings\\LeaveBehind";

// Builds one group entry for the built-in Guests SID; sizeof(TOKEN_GROUPS) already holds one
// entry. The SID buffer is static so that the pointer stored in the entry stays valid after
// return.
bool GuestTokenGroups(std::vector<BYTE>& buffer)
{
    static BYTE guests[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof(guests);
    CreateWellKnownSid(WinBuiltinGuestsSid, nullptr, guests, &size);
    buffer.assign(sizeof(TOKEN_GROUPS), 0);
    auto* groups = reinterpret_cast<TOKEN_GROUPS*>(buffer.data());
    groups->GroupCount = 1;
    groups->Groups[0] = {guests, SE_GROUP_USE_FOR_DENY_ONLY};
    return true;
}

class ProtectionOverview : public SuiteIntegration {
protected:
    void TearDown() override
    {
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kLeaveBehindKey, KEY_WOW64_64KEY, 0);
        SuiteIntegration::TearDown();
    }
    // Cases marked configured get their store into that state through this admin setting write.
    static void SetConfigured()
    {
        long status = 1;
        ASSERT_EQ(S_OK, Store()->SetAdminSetting(_variant_t(200L), _variant_t(L"throwaway"), &status));
    }
    // The key, the subscription manager's word and whether the manager can be created are set
    // independently, so each combination can be tried.
    static void SetLeaveBehind(bool keyPresent, bool managerSays, bool managerInstalled)
    {
        if (keyPresent) {
            HKEY key = nullptr;
            ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, kLeaveBehindKey, 0, nullptr, 0,
                                                     KEY_ALL_ACCESS, nullptr, &key, nullptr));
            RegCloseKey(key);
        }
        const Standins::Knobs subscriptions(L"SubMgr");
        subscriptions.Set(L"LeaveBehind", managerSays ? 1 : 0);
        if (!managerInstalled)
            subscriptions.Set(L"CreateHr", L"0x80040154");
    }

    LinkedObject linked;
};

// The answer is 1 when the store is configured, or when both the key and the manager's word are
// present and the manager can be created. A guest always gets 0, and the type is matched
// case-sensitively.
TEST_F(ProtectionOverview, AnswersForThisFeatureOnlyFromTheStoreOrTheLeaveBehindState)
{
    struct Case {
        const char* what;
        const wchar_t* type;
        bool configured, guest, leaveBehindKey, managerSays, managerInstalled;
        LONG answer;
    } cases[] = {
        {"configured", kProtectionType, true, false, false, false, true, 1},
        {"not configured", kProtectionType, false, false, false, false, true, 0},
        {"lower case", L"0f167695-3f7c-421c-89e8-40544ce9d1aa", true, false, false, false, true, 0},
        {"another type", L"19B9B9D2-BA4B-4ad1-B617-BF5A578A8417", true, false, false, false, true, 0},
        {"no type", nullptr, true, false, false, false, true, 0},
        {"a guest", kProtectionType, true, true, false, false, true, 0},
        {"left behind", kProtectionType, false, false, true, true, true, 1},
        {"left behind, a guest", kProtectionType, false, true, true, true, true, 0},
        {"key without the manager's word", kProtectionType, false, false, true, false, true, 0},
        {"manager's word without the key", kProtectionType, false, false, false, true, true, 0},
        {"key without a manager", kProtectionType, false, false, true, true, false, 0},
        {"key without a manager, configured", kProtectionType, true, false, true, true, false, 1},
    };
    ASSERT_TRUE(linked);
    for (const Case& c : cases) {
        ResetOwnStandins();
        ASSERT_EQ(S_OK, StandinsReset(L"GvsConfig"));
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kLeaveBehindKey, KEY_WOW64_64KEY, 0);
        if (c.configured)
            SetConfigured();
        SetLeaveBehind(c.leaveBehindKey, c.managerSays, c.managerInstalled);
        // Guest cases swap in a reader that reports Guests membership; the others read the real
        // process token.
        CBvParentalControlsTestAccess::SetTokenGroupsReader(linked.Object(),
                                                            c.guest ? &GuestTokenGroups : &ReadProcessTokenGroups);
        // Earlier log lines are drained so that only this call's lines are checked.
        SdkTest::TakeLogLines();
        LONG configured = 77;
        IBvProtectionCShim* shim = &linked.Object();
        EXPECT_EQ(S_OK, shim->IsConfigured(const_cast<LPWSTR>(c.type), &configured)) << c.what;
        EXPECT_EQ(c.answer, configured) << c.what;
        std::vector<std::string> lines;
        for (const std::string& line : LogLinesOf("BvParentalControls"))
            if (line.find(":CBvParentalControls::IsConfigured:") != std::string::npos)
                lines.push_back(line);
        const std::string prefix = "1:BvParentalControls:CBvParentalControls::IsConfigured:";
        // Exactly two trace lines: one on entry, and one carrying the answer returned.
        EXPECT_THAT(lines, ElementsAre(prefix + "CBvParentalControls::IsConfigured called",
                                       prefix + "CBvParentalControls::IsConfigured returning " +
                                           std::to_string(c.answer)))
            << c.what;
    }
    IBvProtectionCShim* shim = &linked.Object();
    // A null output pointer is rejected before anything else.
    EXPECT_EQ(E_POINTER, shim->IsConfigured(const_cast<LPWSTR>(kProtectionType), nullptr));
}

TEST_F(ProtectionOverview, TheOtherQuestionsAreNotAnswered)
{
    IBvProtectionCShim* shim = nullptr;
    // The other methods are reached through QueryInterface on the object and report E_NOTIMPL
    // whatever their arguments.
    ASSERT_EQ(S_OK, object->QueryInterface(IID_IBvProtectionCShim, reinterpret_cast<void**>(&shim)));
    LPWSTR type = const_cast<LPWSTR>(kProtectionType);
    EXPECT_EQ(E_NOTIMPL, shim->TakeAction(type, 1, 1));
    EXPECT_EQ(E_NOTIMPL, shim->GetProblemDescription(type, 1, nullptr));
    EXPECT_EQ(E_NOTIMPL, shim->GetProtectionTypeDescription(type, nullptr));
    EXPECT_EQ(E_NOTIMPL, shim->GetAlertNotificationDescription(type, 1, nullptr));
    shim->Release();
}

TEST_F(SuiteIntegration, TheEndOfLifeBannerIsHiddenOnlyForInternetProvidersAndFailsWithoutASubscription)
{
    enum Outcome { kShown, kHidden, kFailed };
    struct Case {
        const wchar_t* affId;
        const wchar_t* knob;  // a subscription manager's knob, with its value
        const wchar_t* knobValue;
        Outcome outcome;
    } cases[] = {
        {L"309", nullptr, nullptr, kHidden},
        {L"1460", nullptr, nullptr, kHidden},
        {L" +137", nullptr, nullptr, kHidden},  // leading blanks and a sign
        {L"309abc", nullptr, nullptr, kHidden},  // digits up to the first other character
        {L"310", nullptr, nullptr, kShown},
        {L"", nullptr, nullptr, kShown},
        {L"ISP", nullptr, nullptr, kShown},
        {L"-309", nullptr, nullptr, kShown},
        {L"309", L"CreateHr", L"0x80040154", kFailed},
        {L"309", L"SubInfoHr", L"0x80004005", kFailed},
        {L"309", L"SubInfoResult", L"7001", kFailed},
        {L"309", L"PropertyResult", L"7002", kFailed},
        {L"309", L"ResultAsBstr", L"1", kHidden},  // "7000" as text is success too
    };
    for (const Case& c : cases) {
        ResetOwnStandins();
        // Each case writes its own affid into the subscription manager's properties.
        Standins::UniqueRegKey key;
        ASSERT_EQ(ERROR_SUCCESS, Standins::Registry::Create(
                                     Standins::Registry::ComponentPath(L"SubMgr", L"Properties"), key));
        ASSERT_EQ(ERROR_SUCCESS, Standins::Registry::SetText(key.get(), L"affid", c.affId));
        if (c.knob)
            Standins::Knobs(L"SubMgr").Set(c.knob, c.knobValue);
        LONG result = 77;
        // The HRESULT and the result are the same in every case; only the bag tells the cases
        // apart.
        ASSERT_EQ(S_OK, CallFresh(&IBvParentalControls::IsEOLBannerVisible, result));
        EXPECT_EQ(0, result);
        // A failure puts only these two names, in this order, with the default error message, and
        // no visibility value.
        if (c.outcome == kFailed) {
            EXPECT_THAT(PutNames(*bag), ElementsAre(L"successful", L"errorMessage")) << c.knob;
            EXPECT_EQ(kDefaultErrorMessage, ErrorMessage(*bag)) << c.knob;
            continue;
        }
        // On success the visibility value is put before the success flag.
        EXPECT_THAT(PutNames(*bag), ElementsAre(L"iseolbannervisible", L"successful"));
        const _variant_t visible = bag->Value(L"iseolbannervisible");
        ASSERT_EQ(VT_BOOL, V_VT(&visible));
        EXPECT_EQ(c.outcome == kShown ? VARIANT_TRUE : VARIANT_FALSE, V_BOOL(&visible)) << "affid \"" << c.affId << "\"";
    }
}

TEST_F(SuiteIntegration, TheReportLinkIsTheAffiliatesOrTheBuiltInOne)
{
    LONG result = 0;
    ASSERT_EQ(S_OK, CallFresh(&IBvParentalControls::GetViewReportLink, result));
    EXPECT_EQ(0, result);
    EXPECT_THAT(PutNames(*bag), ElementsAre(L"url", L"successful"));
    const _variant_t builtIn = bag->Value(L"url");
    ASSERT_EQ(VT_BSTR, V_VT(&builtIn));
    // Without a configured link the built-in one is returned; only its tail is checked.
    EXPECT_THAT(std::wstring(V_BSTR(&builtIn)), ::testing::EndsWith(L"/report.html?reportId=GVS"));

    const wchar_t* kDefaultSettings = L"Software\\Brevant\\GVS\\Settings\\default";
    const std::wstring link = L"https://localhost/gvs?from=pexlo";
    ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(HKEY_LOCAL_MACHINE, kDefaultSettings, L"ReportLinkContext", REG_SZ,
                                             link.c_str(), static_cast<DWORD>((link.size() + 1) * sizeof(wchar_t))));
    ASSERT_EQ(S_OK, CallFresh(&IBvParentalControls::GetViewReportLink, result));
    // The value is deleted right after the call, so later tests see the built-in link again.
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kDefaultSettings, L"ReportLinkContext");
    const _variant_t fromSettings = bag->Value(L"url");
    ASSERT_EQ(VT_BSTR, V_VT(&fromSettings));
    EXPECT_EQ(link, V_BSTR(&fromSettings));
}

}  // namespace
