// The module host against a bus module of the tests' own: the entries in the framework's
// order, both initialisation forms, requests by bus and directly, the checks made before any
// entry, and RavelhubHost.exe's output and exit code.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "ModuleHost.h"
#include "common/ExecutableFolder.h"
#include "common/Journal.h"
#include "support/ChildProcess.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

std::wstring BinaryPath(const wchar_t* name)
{
    return Standins::ExecutableFolder() + L"\\" + name;
}

// Formats a pointer as lower-case hex with a "0x" prefix and no zero padding, so 0x1f40 gives
// L"0x1f40"; the journal texts are compared with this string, so the two must be written the same
// way.
std::wstring PointerText(const void* pointer)
{
    wchar_t text[32];
    // Thirty-two units is well over the 18 a 64-bit value needs ("0x" and 16 digits), so _TRUNCATE
    // never shortens the text.
    _snwprintf_s(text, _countof(text), _TRUNCATE, L"0x%llx",
                 static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pointer)));
    return text;
}

// Reduces the host's entry results to their names in call order, so ElementsAre can check the
// order without the status codes.
std::vector<std::wstring> EntryNames(const ModHost::ModuleHost& host)
{
    std::vector<std::wstring> names;
    for (const ModHost::EntryResult& entry : host.Entries())
        names.push_back(entry.entry);
    return names;
}

// Drops what the host published itself (source kHostSource), so the size check below counts only
// the module's own publications.
std::vector<ModHost::Publication> FromModule(const std::vector<ModHost::Publication>& seen)
{
    std::vector<ModHost::Publication> published;
    for (const ModHost::Publication& message : seen)
        if (message.source != ModHost::ModuleHost::kHostSource)
            published.push_back(message);
    return published;
}

// v2 selects InitializeModuleV2 over InitializeModule; direct sends through SendDirect, which adds
// a DirectMessage entry to the expected list.
struct LifeCase {
    bool v2;
    bool direct;
};

class ModuleHostLife : public ::testing::TestWithParam<LifeCase> {
protected:
    // Both journals are cleared so each parameterised run reads only its own records; the exact
    // counts below would fail otherwise.
    void SetUp() override
    {
        Standins::JournalClear(L"FakeModule");
        Standins::JournalClear(L"ModuleHost");
    }
};

TEST_P(ModuleHostLife, DrivesEveryEntryInOrderAndSeesTheAnswer)
{
    const LifeCase form = GetParam();
    ModHost::HostOptions options;
    options.modulePath = BinaryPath(L"FakeModule.dll");
    options.v2 = form.v2;
    options.properties = {{L"a", L"1"}, {L"b", L"2"}};
    ModHost::ModuleHost host(options);
    ASSERT_TRUE(host.Open());
    // Taken after Open so it is the handle the second form passes to the module; it is compared
    // below with the journaled busHandle.
    const std::wstring hostHandle = PointerText(host.Bus().Handle());

    if (form.direct)
        EXPECT_EQ(host.SendDirect(L"Core.ParentalControls.Echo", L"{\"n\":1}"), 0u);
    else
        EXPECT_EQ(host.Send(L"Core.ParentalControls.Echo", L"{\"n\":1}"), 0u);
    // Seen is read only after Quiesce succeeds, so the single echo is expected to be there when it
    // is counted.
    ASSERT_TRUE(host.Quiesce());
    const auto published = FromModule(host.Bus().Seen());
    // Exactly one publication from the module: its echo of the request, with source "GVS" and the
    // request payload unchanged.
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].name, L"Core.ParentalControls.Echoed");
    EXPECT_EQ(published[0].source, L"GVS");
    EXPECT_EQ(published[0].payload, L"{\"n\":1}");

    // The entry list is checked after Close, because StopModule, UninitializeModule and
    // DestroyModule are called from it.
    EXPECT_TRUE(host.Close());
    const wchar_t* initialize = form.v2 ? L"InitializeModuleV2" : L"InitializeModule";
    // The two expected lists differ only by DirectMessage between StartModule and StopModule; a
    // bus Send adds no entry of its own.
    if (form.direct)
        EXPECT_THAT(EntryNames(host), ElementsAre(L"NewModule", initialize, L"StartModule", L"DirectMessage",
                                                  L"StopModule", L"UninitializeModule", L"DestroyModule"));
    else
        EXPECT_THAT(EntryNames(host), ElementsAre(L"NewModule", initialize, L"StartModule", L"StopModule",
                                                  L"UninitializeModule", L"DestroyModule"));
    // GetModuleHandleW returns null only once the library has been unloaded, so this fails if
    // Close leaves the DLL mapped.
    EXPECT_EQ(GetModuleHandleW(options.modulePath.c_str()), nullptr) << "the module library stays loaded";

    // What the module was given: its names, the properties and, in the second form, the host's
    // own bus handle instead of one of its own.
    const auto initialized = Standins::JournalRead(L"FakeModule");
    // Without this flag the loop would pass even if no initialise record had been journaled.
    bool seen = false;
    for (const Standins::JournalEntry& record : initialized) {
        if (record.Text("entry") != initialize)
            continue;
        seen = true;
        EXPECT_EQ(record.Text("name"), L"VintaroTest");
        EXPECT_EQ(record.Text("second"), L"Vintaro");
        EXPECT_EQ(record.Number("properties"), 2);
        // ownHandle is 1 in the first form and 0 in the second; the busHandle checks below agree:
        // the module has a bus of its own in the first form and the host's in the second.
        EXPECT_EQ(record.Number("ownHandle"), form.v2 ? 0 : 1);
        if (form.v2)
            EXPECT_EQ(record.Text("busHandle"), hostHandle);
        else
            EXPECT_NE(record.Text("busHandle"), hostHandle);
    }
    EXPECT_TRUE(seen);
    // The DirectMessage record must carry the test thread's id, so direct delivery runs on the
    // calling thread, with source "UI".
    if (form.direct) {
        const auto direct = Standins::JournalRead(L"FakeModule");
        for (const Standins::JournalEntry& record : direct)
            if (record.Text("entry") == L"DirectMessage") {
                EXPECT_EQ(record.Number("thread"), static_cast<long long>(GetCurrentThreadId()));
                EXPECT_EQ(record.Text("source"), L"UI");
            }
    }

    // The module called the manager callback once; the host answered and journaled it.
    EXPECT_EQ(host.ManagerCalls(), 1u);
    // One ManagerCallback record whose manager text is this host's address ties the callback to
    // this host instance.
    const auto calls = Standins::JournalRead(L"ModuleHost", L"ManagerCallback");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Text("manager"), PointerText(&host));
    // The host journals one Entry record for each entry result it keeps.
    EXPECT_EQ(Standins::JournalRead(L"ModuleHost", L"Entry").size(), host.Entries().size());
}

// All four combinations of initialisation form and request path.
INSTANTIATE_TEST_SUITE_P(Forms, ModuleHostLife,
                         ::testing::Values(LifeCase{false, false}, LifeCase{true, false}, LifeCase{false, true},
                                           LifeCase{true, true}));

// Each library is refused by Open before NewModule: one reports version 2000000, the other is
// missing. Open throws runtime_error naming the reason, no entry is recorded and the library is
// not left loaded.
TEST(ModuleHostChecks, RefusesAModuleBeforeAnyEntry)
{
    struct Case {
        const wchar_t* library;
        const char* reason;
    };
    for (const Case& c : {Case{L"FakeModuleOldVersion.dll", "version number is 2000000"},
                          Case{L"NoSuchModule.dll", "did not load"}}) {
        ModHost::HostOptions options;
        options.modulePath = BinaryPath(c.library);
        ModHost::ModuleHost host(options);
        try {
            host.Open();
            // Reached only if Open returned instead of throwing.
            ADD_FAILURE() << "opened " << c.reason;
        } catch (const std::runtime_error& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.reason));
        }
        EXPECT_TRUE(host.Entries().empty());
        EXPECT_EQ(GetModuleHandleW(options.modulePath.c_str()), nullptr);
    }
}

// The failStart property makes StartModule fail: Open and Close both return false, StopModule is
// skipped, yet UninitializeModule and DestroyModule still run.
TEST(ModuleHostChecks, AfterAFailedStartStopIsNotCalledButTheModuleIsStillDestroyed)
{
    ModHost::HostOptions options;
    options.modulePath = BinaryPath(L"FakeModule.dll");
    options.properties = {{L"failStart", L"1"}};
    ModHost::ModuleHost host(options);
    EXPECT_FALSE(host.Open());
    EXPECT_FALSE(host.Close());
    EXPECT_THAT(EntryNames(host), ElementsAre(L"NewModule", L"InitializeModule", L"StartModule",
                                              L"UninitializeModule", L"DestroyModule"));
}

// shown texts must each appear in the program's output and absent texts must not; exitCode is the
// expected process exit code.
struct ProgramCase {
    const wchar_t* arguments;  // after --module <FakeModule.dll>
    DWORD exitCode;
    std::vector<const char*> shown;
    std::vector<const char*> absent;
};

TEST(RavelhubHostProgram, PrintsEntriesAndPublicationsAndExitsWithTheirVerdict)
{
    // Exit 0 when every entry succeeds, 1 when an entry fails, 2 for a usage error such as "send"
    // with no message name; each ENTRY line ends in the entry's status as eight hex digits.
    const std::vector<ProgramCase> cases = {
        {L"send Echo \"{\\\"n\\\":1}\"",
         0,
         {"ENTRY NewModule 0x00000000\n", "ENTRY InitializeModule 0x00000000\n", "ENTRY StartModule 0x00000000\n",
          "PUB Core.ParentalControls.Echoed\tGVS\t{\"n\":1}\n", "ENTRY StopModule 0x00000000\n",
          "ENTRY UninitializeModule 0x00000000\n", "ENTRY DestroyModule 0x00000000\n"},
         {"ERROR"}},
        {L"--v2 --direct send Echo hello",
         0,
         {"ENTRY InitializeModuleV2 0x00000000\n", "ENTRY DirectMessage 0x00000000\n",
          "PUB Core.ParentalControls.Echoed\tGVS\thello\n"},
         {"ENTRY InitializeModule 0x"}},
        {L"--prop failStart=1 lifecycle",
         1,
         {"ENTRY StartModule 0x80000002\n", "ENTRY DestroyModule 0x00000000\n"},
         {"ENTRY StopModule"}},
        {L"--no-settings-manager lifecycle", 0, {"ENTRY DestroyModule 0x00000000\n"}, {}},
        {L"send", 2, {"usage: RavelhubHost.exe"}, {"ENTRY"}},
    };
    const std::wstring program = BinaryPath(L"RavelhubHost.exe");
    for (const ProgramCase& c : cases) {
        // The arguments are ASCII, so narrowing unit by unit gives a readable trace label for the
        // failing case.
        SCOPED_TRACE(std::string(c.arguments, c.arguments + wcslen(c.arguments)));
        // The module path is quoted so a folder with spaces stays one argument.
        const auto result =
            TestSupport::RunProgram(program, L"--module \"" + BinaryPath(L"FakeModule.dll") + L"\" " + c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
        for (const char* text : c.shown)
            EXPECT_THAT(result.output, HasSubstr(text));
        for (const char* text : c.absent)
            EXPECT_THAT(result.output, Not(HasSubstr(text)));
    }
    // Run apart from the table because it needs another module path; the version check fails
    // before any entry, with exit code 1.
    const auto old = TestSupport::RunProgram(
        program, L"--module \"" + BinaryPath(L"FakeModuleOldVersion.dll") + L"\" lifecycle");
    EXPECT_EQ(old.exitCode, 1u);
    // The message names both the version found and the one expected.
    EXPECT_THAT(old.output, HasSubstr("ERROR the module's version number is 2000000, not 2001000"));
}

}  // namespace
