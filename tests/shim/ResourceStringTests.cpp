// The product's resource strings: the resource library binding in each of its modes (each in
// a process of its own, since the binding is made once per process), the main and custom
// resource files found through the install folder, and texts of any length.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>
#include <comdef.h>

#include <string>
#include <vector>

#include "DllWrapperBase.h"
#include "GvsResLoader.h"
#include "LocalizedResources.h"
#include "Pexlo.h"
#include "ProtectionTestSupport.h"
#include "ResourceTestSupport.h"
#include "ResultBag.h"
#include "common/Knobs.h"
#include "sdk/LogCapture.h"
#include "sdk/SdkScenarios.h"
#include "support/ChildProcess.h"

using namespace ResourceTest;
using SdkTest::Say;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// What a scenario saw of the binding: bound or not, its locale, and one text read through it.
void SayBindingAndText()
{
    // The parent test compares each printed "key=value" line exactly, in order, so changing a
    // format or the order of these lines breaks the expected lists.
    Say("bound=%d\n", LocalizedIsLibraryBound() ? 1 : 0);
    Say("locale=%lu\n", static_cast<unsigned long>(LocalizedGetLocale()));
    // Init is reported before the read, and a failed read prints "(none)" instead of the text, so
    // the test can tell which of the two steps failed.
    CGvsResLoader texts;
    std::wstring text;
    Say("init=%d\n", texts.Init() ? 1 : 0);
    Say("text=%ls\n", texts.LoadString(20054, text) ? text.c_str() : L"(none)");
}

// RunChild starts this executable again with --scenario=resources-bound, so the lambda runs in a
// fresh process where no library path was ever set, and its return value becomes the parent's
// "exit=" line.
const SdkTest::ScenarioRegistration kBound("resources-bound", [] {
    SayBindingAndText();
    return 0;
});

// A library path set before the first use: setting it binds nothing yet.
int WithLibraryPath(const std::wstring& path)
{
    Say("set=%d\n", LocalizedSetLibraryPath(path.c_str()) ? 1 : 0);
    // The journal is read before any resource call. The tests expect 0 here, which shows that
    // setting the path only stores it and loads nothing.
    Say("calls-before-use=%u\n", static_cast<unsigned>(LibraryCalls(GetCurrentProcessId()).size()));
    SayBindingAndText();
    return 0;
}

const SdkTest::ScenarioRegistration kMissing("resources-missing-export", [] {
    return WithLibraryPath(BinaryFolder() + L"\\variants\\rtmui-missing\\BvRtMui.dll");
});

const SdkTest::ScenarioRegistration kAbsent("resources-absent", [] {
    return WithLibraryPath(L"C:\\Program Files\\Common Files\\Brevant\\Nowhere\\BvRtMui.dll");
});

// Pexlo.dll loaded by path, one call that reads texts, then unloaded or not.
int PexloCall(bool unload)
{
    // A COM start-up failure returns 3, so the parent sees "exit=3" instead of the expected
    // "exit=0".
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        return 3;
    const HMODULE pexlo = LoadLibraryW((BinaryFolder() + L"\\Pexlo.dll").c_str());
    using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    // DllGetClassObject is called directly on the module loaded by path, so the class object is
    // reached without any COM registration.
    const auto getClassObject =
        pexlo ? reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(GetProcAddress(pexlo, "DllGetClassObject")))
              : nullptr;
    IClassFactory* factory = nullptr;
    IBvParentalControls* controls = nullptr;
    // Any failure in getting the factory or the object returns 4 and prints nothing.
    if (!getClassObject || FAILED(getClassObject(CLSID_BvParentalControls, IID_IClassFactory,
                                                 reinterpret_cast<void**>(&factory))) ||
        FAILED(factory->CreateInstance(nullptr, IID_IBvParentalControls, reinterpret_cast<void**>(&controls))))
        return 4;
    // The bag collects what GetAgeGroups puts. Only the type of the "group" value is checked here;
    // the text reads themselves are checked in the library's journal.
    Standins::ResultBag* bag = Standins::ResultBag::Create();
    LONG result = 0;
    controls->GetAgeGroups(_variant_t(L"1001"), _variant_t(static_cast<IDispatch*>(bag)), &result);
    const _variant_t names = bag->Value(L"group");
    Say("names=%d\n", V_VT(&names) == (VT_ARRAY | VT_VARIANT) ? 1 : 0);
    // Every object from the DLL is released before the optional FreeLibrary, so nothing of Pexlo
    // is still in use when it is unloaded.
    controls->Release();
    factory->Release();
    bag->Release();
    // Only the unloaded variant frees the DLL. The other leaves Pexlo loaded until the process
    // exits, which the test uses to show that no DllRelease happens at exit.
    if (unload)
        Say("freed=%d\n", FreeLibrary(pexlo) ? 1 : 0);
    CoUninitialize();
    return 0;
}

const SdkTest::ScenarioRegistration kUnloaded("resources-pexlo-unloaded", [] { return PexloCall(true); });
const SdkTest::ScenarioRegistration kExiting("resources-pexlo-exiting", [] { return PexloCall(false); });

// One child run: its output lines, then a last "exit=<code>" line, plus its process id for
// filtering the journal.
struct ChildRun {
    std::vector<std::string> lines;
    DWORD processId = 0;
};

ChildRun RunChild(const char* scenario)
{
    // The scenario name is widened one char at a time, which is right only for ASCII names like
    // the ones registered above.
    const auto result = TestSupport::RunSelf(L"--scenario=" + std::wstring(scenario, scenario + strlen(scenario)));
    ChildRun run;
    run.processId = result.processId;
    size_t start = 0;
    // Splits on '\n' and drops a trailing '\r'. For example, "bound=1\r\nlocale=1031\r\n" gives
    // "bound=1" and "locale=1031" and no empty last entry, because the loop stops once start
    // reaches the size.
    while (start < result.output.size()) {
        size_t end = result.output.find('\n', start);
        if (end == std::string::npos)
            end = result.output.size();
        std::string line = result.output.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        run.lines.push_back(line);
        // When no newline was found, end equals the size, so start goes past it and the loop ends
        // after taking the last unterminated piece.
        start = end + 1;
    }
    // Putting the exit code last lets each test check the output and the exit status with a single
    // ElementsAre.
    run.lines.push_back("exit=" + std::to_string(result.exitCode));
    return run;
}

// Each test reads the resource library's journal of its own processes; process ids come back
// across runs, so the journal starts empty.
class ResourceLibraryBinding : public ::testing::Test {
protected:
    // ASSERT in SetUp stops the test if the journal cannot be cleared, so no test runs against old
    // records.
    void SetUp() override { ASSERT_TRUE(Standins::JournalClear(L"BvRtMui")); }
};

TEST_F(ResourceLibraryBinding, BoundCallsGoThroughTheLibraryWithSelectorZeroAndATrailingZero)
{
    // The knob is read by the resource library inside the child process, so it must be set before
    // RunChild and removed only after the child has finished.
    const Standins::Knobs knobs(L"BvRtMui");
    knobs.Set(L"Locale", 1031);  // the library's own answer, not plain Win32's 1033
    const ChildRun run = RunChild("resources-bound");
    knobs.Remove(L"Locale");
    EXPECT_THAT(run.lines, ElementsAre("bound=1", "locale=1031", "init=1", "text=6 to 8 years", "exit=0"));

    const auto calls = LibraryCalls(run.processId);
    std::vector<std::wstring> ops;
    for (const auto& call : calls) {
        ops.push_back(call.Op());
        // DllAddRef is the only op exempt from these checks. Number("zero", -1) falls back to -1,
        // so a call that lacks the field fails instead of passing.
        if (call.Op() != L"DllAddRef") {
            EXPECT_EQ(0, call.Number("zero", -1)) << call.line;
            EXPECT_FALSE(call.Has("selector")) << "the plain entry for selector 0: " << call.line;
        }
    }
    // Loaded and counted once; the main file, then the custom one (absent); no release at exit.
    EXPECT_THAT(ops, ElementsAre(L"DllAddRef", L"RtMuiGetLocale", L"RtMuiLoadLibrary", L"RtMuiLoadLibrary",
                                 L"RtMuiLoadString"));
    // Asserted before calls[2] through calls[4] are indexed, so a short journal stops the test
    // instead of reading out of range.
    ASSERT_EQ(5u, calls.size());
    EXPECT_EQ(InstalledFolder() + L"\\GvsRes2.dll", calls[2].Text("name"));
    EXPECT_EQ(InstalledFolder() + L"\\gvsuc.dll", calls[3].Text("name"));
    // "loaded" 0 on the second RtMuiLoadLibrary is the custom file being absent, which the loader
    // accepts.
    EXPECT_EQ(0, calls[3].Number("loaded", -1));
    EXPECT_EQ(20054, calls[4].Number("id"));
    // 1024 is the first buffer size the loader offers; the long-text test below shows how it grows
    // from there.
    EXPECT_EQ(1024, calls[4].Number("size"));
}

TEST_F(ResourceLibraryBinding, LibraryWithoutEveryEntryOrNoLibraryLeavesPlainWin32)
{
    const Standins::Knobs knobs(L"BvRtMui");
    knobs.Set(L"Locale", 1031);
    // Both children run while the Locale knob is still set to 1031, yet both are expected to
    // report 1033, so the knob never reached them through an unbound library.
    const ChildRun missing = RunChild("resources-missing-export");
    const ChildRun absent = RunChild("resources-absent");
    knobs.Remove(L"Locale");
    for (const ChildRun* run : {&missing, &absent})
        EXPECT_THAT(run->lines, ElementsAre("set=1", "calls-before-use=0", "bound=0", "locale=1033", "init=1",
                                            "text=6 to 8 years", "exit=0"));
    // The library lacking one entry stays loaded (counted once) but is never called.
    EXPECT_THAT(LibraryOps(missing.processId), ElementsAre(L"DllAddRef"));
    // An unloadable path leaves no journal record at all, not even DllAddRef.
    EXPECT_THAT(LibraryOps(absent.processId), IsEmpty());
}

TEST_F(ResourceLibraryBinding, UnloadingPexloReleasesTheLibraryAndProcessExitDoesNot)
{
    const ChildRun unloaded = RunChild("resources-pexlo-unloaded");
    EXPECT_THAT(unloaded.lines, ElementsAre("names=1", "freed=1", "exit=0"));
    const auto ops = LibraryOps(unloaded.processId);
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(L"DllAddRef", ops.front());
    EXPECT_EQ(L"DllRelease", ops.back());
    EXPECT_EQ(1, std::count(ops.begin(), ops.end(), L"DllRelease"));
    // Exactly one DllRelease is required, and it must be the last op, so the library is given back
    // once and only by FreeLibrary.
    EXPECT_EQ(6, std::count(ops.begin(), ops.end(), L"RtMuiLoadString")) << "one name per age group";

    const ChildRun exiting = RunChild("resources-pexlo-exiting");
    EXPECT_THAT(exiting.lines, ElementsAre("names=1", "exit=0"));
    const auto exitOps = LibraryOps(exiting.processId);
    EXPECT_THAT(exitOps, Contains(L"DllAddRef"));
    EXPECT_THAT(exitOps, Not(Contains(L"DllRelease"))) << "nothing is given back under the loader lock";
}

TEST_F(ResourceLibraryBinding, TheLibraryPathSettingKeepsWhatFits)
{
    // Set in this process only after its binding was made: the binding stays as it was.
    ASSERT_TRUE(LocalizedIsLibraryBound());
    // MAX_PATH - 1 characters plus the terminator fill a MAX_PATH buffer exactly, so 259 'x' are
    // accepted and 260 are refused.
    EXPECT_TRUE(LocalizedSetLibraryPath(std::wstring(MAX_PATH - 1, L'x').c_str()));
    EXPECT_FALSE(LocalizedSetLibraryPath(std::wstring(MAX_PATH, L'x').c_str()));
    // A null path is refused, while an empty string is accepted.
    EXPECT_FALSE(LocalizedSetLibraryPath(nullptr));
    EXPECT_TRUE(LocalizedSetLibraryPath(L""));
    // This runs in the test process, whose binding already exists, so none of the paths set above
    // changes it.
    EXPECT_TRUE(LocalizedIsLibraryBound());
}

// A binding of the resource library of its own, with a hook that can refuse the load.
class TestBinding final : public Vantor::CDllWrapperBase {
public:
    ~TestBinding() = default;
    // The value BeforeLoad returns. When it is nonzero, Load returns it and leaves Module null, as
    // the ERROR_ACCESS_DENIED case below shows.
    DWORD refusal = 0;

private:
    DWORD BeforeLoad() noexcept override { return refusal; }
};

TEST_F(ResourceLibraryBinding, BindingsLoadOnlyFullPathsAndCountThemselvesWithTheLibrary)
{
    const std::wstring installed = L"C:\\Program Files\\Common Files\\Brevant\\Platform\\BvRtMui.dll";
    {
        TestBinding binding;
        // A bare name is never searched for, and its failure is an error, not a success.
        EXPECT_NE(0u, binding.Load(L"BvRtMui.dll"));
        EXPECT_EQ(nullptr, binding.Module());
        binding.refusal = ERROR_ACCESS_DENIED;
        EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), binding.Load(installed.c_str()));
        EXPECT_EQ(nullptr, binding.Module());
        binding.refusal = 0;
        EXPECT_EQ(0u, binding.Load(installed.c_str()));
        EXPECT_NE(nullptr, binding.Module());
        // A second Load of a module already held returns 0 and adds no DllAddRef; the journal
        // check on the next line shows one count.
        EXPECT_EQ(0u, binding.Load(installed.c_str())) << "already held: nothing more";
        EXPECT_THAT(LibraryOps(GetCurrentProcessId()), ElementsAre(L"DllAddRef"));
    }
    // Leaving the scope destroys the binding, which records the single DllRelease.
    EXPECT_THAT(LibraryOps(GetCurrentProcessId()), ElementsAre(L"DllAddRef", L"DllRelease"));
}

// The loader's own log lines.
std::vector<std::string> LoaderLogLines()
{
    // Keeps only the captured log lines that belong to the CGvsResLoader component; the expected
    // lines below show the full "n:component:function:message" form.
    return ProtectionTest::LogLinesOf("CGvsResLoader");
}

class ResourceFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The journal is cleared and pending log lines are drained, so each test sees only its own
        // library calls and log output.
        ASSERT_TRUE(Standins::JournalClear(L"BvRtMui"));
        SdkTest::TakeLogLines();
    }

    // The sizes of the buffers the library was asked to fill since the last call.
    std::vector<long long> NewStringRequests()
    {
        const auto calls = LibraryCalls(GetCurrentProcessId());
        std::vector<long long> sizes;
        for (size_t i = m_seen; i < calls.size(); ++i)
            if (calls[i].Op() == L"RtMuiLoadString")
                sizes.push_back(calls[i].Number("size"));
        m_seen = calls.size();
        return sizes;
    }

    size_t m_seen = 0;
};

TEST_F(ResourceFiles, TheCustomFileWinsForTheTextsItHas)
{
    {
        CGvsResLoader texts;
        // The first loader is scoped so it is gone before the custom file is copied in; only the
        // second loader's Init runs while gvsuc.dll exists.
        ASSERT_TRUE(texts.Init()) << "no custom file is needed";
        std::wstring text;
        ASSERT_TRUE(texts.LoadString(20053, text));
        EXPECT_EQ(L"Under 5 years", text);
    }
    const CustomFileInstalled custom;
    CGvsResLoader texts;
    ASSERT_TRUE(texts.Init());
    // Drops Init's log lines so the checks below see only the text reads.
    SdkTest::TakeLogLines();
    const std::pair<UINT, const wchar_t*> expected[] = {
        {20053, L"Little ones (under 5)"},                               // custom
        {20151, L"Schedules were moved to the new time zone for you."},  // custom
        {20054, L"6 to 8 years"},                                        // main: the custom file lacks it
    };
    for (const auto& [id, wanted] : expected) {
        std::wstring text;
        EXPECT_TRUE(texts.LoadString(id, text)) << id;
        EXPECT_EQ(wanted, text) << id;
    }
    const auto lines = LoaderLogLines();
    EXPECT_THAT(lines, Contains("1:CGvsResLoader:CGvsResLoader::_LoadString:CGvsResLoader::_LoadString successfully "
                                "loaded 20053 from custom dll"));
    // 12 is the length of "6 to 8 years", which was read from the main file because the custom
    // file lacks 20054.
    EXPECT_THAT(lines, Contains("1:CGvsResLoader:CGvsResLoader::_LoadString:CGvsResLoader::_LoadString LoadString for "
                                "20054 from gvsres dll returned 12"));
}

TEST_F(ResourceFiles, TextsOfAnyLengthUpToTheLimitComeWhole)
{
    const InstallDirOverride longTexts(BinaryFolder() + L"\\variants\\long-strings");
    CGvsResLoader texts;
    ASSERT_TRUE(texts.Init());
    // Discards the requests made during Init so that later comparisons start at the first text
    // read.
    NewStringRequests();
    std::vector<long long> allSizes;
    // The ten buffer sizes 1024, 2048, ... 10240, growing by 1024 each step.
    for (long long size = 1024; size <= 10240; size += 1024)
        allSizes.push_back(size);

    std::wstring text;
    // 1023 characters plus the terminator fill the 1024 buffer exactly, so the loader cannot tell
    // the text was not cut and asks again with 2048.
    ASSERT_TRUE(texts.LoadString(1023, text));
    EXPECT_EQ(1023u, text.size());
    EXPECT_EQ(L'Z', text.back()) << "not cut";
    EXPECT_THAT(NewStringRequests(), ElementsAre(1024, 2048)) << "1023 characters fill the first buffer";

    // 10238 characters plus the terminator leave one spare slot in the 10240 buffer, so all ten
    // sizes are tried and the text comes back whole.
    ASSERT_TRUE(texts.LoadString(10238, text));
    EXPECT_EQ(10238u, text.size());
    EXPECT_EQ(L'Z', text.back());
    EXPECT_EQ(allSizes, NewStringRequests());

    SdkTest::TakeLogLines();
    text = L"unchanged";
    // 10239 characters plus the terminator fill the 10240 buffer exactly, and the next step would
    // pass the limit, so the read fails after the same ten requests and the output is left
    // untouched.
    EXPECT_FALSE(texts.LoadString(10239, text));
    EXPECT_EQ(L"unchanged", text);
    EXPECT_EQ(allSizes, NewStringRequests());
    EXPECT_THAT(LoaderLogLines(), Contains("4:CGvsResLoader:CGvsResLoader::LoadString:CGvsResLoader::LoadString "
                                           "Exceeded max allowable alloc block"));
}

TEST_F(ResourceFiles, TheInstallFolderDecidesWhetherTheFilesLoad)
{
    {
        // A folder that already ends in a backslash gets a second one, and still loads.
        const InstallDirOverride trailing(InstalledFolder() + L"\\");
        CGvsResLoader texts;
        EXPECT_TRUE(texts.Init());
        const auto calls = LibraryCalls(GetCurrentProcessId());
        ASSERT_GE(calls.size(), 2u);
        // The main file is the second-to-last call, because the custom file is looked up after it.
        // The added backslash shows up as "\\\\" in the name.
        EXPECT_EQ(InstalledFolder() + L"\\\\GvsRes2.dll", calls[calls.size() - 2].Text("name"));
    }
    {
        const std::wstring binaries = BinaryFolder();
        // The variants folder has no GvsRes2.dll, so Init fails and logs the full path it tried.
        const InstallDirOverride noFiles(binaries + L"\\variants");
        CGvsResLoader texts;
        SdkTest::TakeLogLines();
        EXPECT_FALSE(texts.Init());
        EXPECT_THAT(LoaderLogLines(), ElementsAre("4:CGvsResLoader:CGvsResLoader::Init:CGvsResLoader::Init failed to "
                                                  "load the resource file " +
                                                  std::string(binaries.begin(), binaries.end()) +
                                                  "\\variants\\GvsRes2.dll"));
        std::wstring text = L"unchanged";
        // After a failed Init there is no module, so LoadString refuses at once and logs the "was
        // init called?" line.
        EXPECT_FALSE(texts.LoadString(20053, text));
        EXPECT_EQ(L"unchanged", text);
        EXPECT_THAT(LoaderLogLines(), ElementsAre("4:CGvsResLoader:CGvsResLoader::LoadString:CGvsResLoader::LoadString "
                                                  "invalid module, was init called?"));
    }
}

TEST_F(ResourceFiles, UnknownTextsAndASecondInitAreRefused)
{
    CGvsResLoader texts;
    ASSERT_TRUE(texts.Init());
    SdkTest::TakeLogLines();
    // A second Init on a loader that already holds its file returns false, while the first load
    // stays usable.
    EXPECT_FALSE(texts.Init());
    std::wstring text = L"unchanged";
    EXPECT_FALSE(texts.LoadString(12345, text));
    EXPECT_EQ(L"unchanged", text);
    wchar_t buffer[4];
    // A size of 0 is rejected as an invalid argument and returns 0.
    EXPECT_EQ(0, texts._LoadString(20053, buffer, 0));
    // "Under 5 years" is cut to 3 characters plus the terminator to fit the 4-slot buffer, giving
    // "Und".
    EXPECT_EQ(3, texts._LoadString(20053, buffer, 4)) << "cut to the buffer";
    EXPECT_EQ(std::wstring(L"Und"), buffer);
    const auto lines = LoaderLogLines();
    EXPECT_THAT(lines, Contains("4:CGvsResLoader:CGvsResLoader::Init:CGvsResLoader::Init resource file already loaded"));
    EXPECT_THAT(lines, Contains("4:CGvsResLoader:CGvsResLoader::LoadString:CGvsResLoader::LoadString _LoadString "
                                "failed for 12345"));
    EXPECT_THAT(lines, Contains("4:CGvsResLoader:CGvsResLoader::_LoadString:CGvsResLoader::_LoadString invalid arg"));
}

}  // namespace
