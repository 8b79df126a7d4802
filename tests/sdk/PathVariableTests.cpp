// The core library's CommonReplacements and the SDK's PathHelpers expand the same variables
// the same way; the shared cases run against both, each twin's own features after them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "CommonReplacements.h"
#include "PathHelpers.h"
#include "PathVariableFakes.h"
#include "ShlObjAPI.h"

using namespace SdkTest;
using ::testing::ElementsAre;

namespace {

// Adapts the core replacer to the common Expand signature. The registry goes unused because
// CommonReplacements takes only the shell and OS objects. Replace must report success, and the
// expanded copy is returned.
struct CoreTwin {
    using Shell = FakeShell<Vantor::ShlObjAPI>;
    static std::wstring Expand(const std::shared_ptr<Shell>& shell, const std::shared_ptr<FakeOSInfo>& os,
                               const std::shared_ptr<FakeRegistry>&, std::wstring text)
    {
        Vantor::CommonReplacements replacer(shell, os);
        EXPECT_TRUE(replacer.Replace(text));
        return text;
    }
};

// The SDK side also takes the registry, which its install-folder variable reads.
struct SdkTwin {
    using Shell = FakeShell<Halden::ShlObjAPI>;
    static std::wstring Expand(const std::shared_ptr<Shell>& shell, const std::shared_ptr<FakeOSInfo>& os,
                               const std::shared_ptr<FakeRegistry>& registry, std::wstring text)
    {
        Halden::PathHelpers helpers(shell, os, registry);
        EXPECT_TRUE(helpers.resolvePath(text));
        return text;
    }
};

template <typename Twin>
class PathVariables : public ::testing::Test {
protected:
    // Passes the fixture's shared fakes, so anything a test sets on shell, os or registry applies
    // to the next expansion.
    std::wstring Expand(const std::wstring& text) { return Twin::Expand(shell, os, registry, text); }

    std::shared_ptr<typename Twin::Shell> shell = std::make_shared<typename Twin::Shell>();
    // FakeOSInfo starts at platform 1, which the tables below expect to expand to x64.
    std::shared_ptr<FakeOSInfo> os = std::make_shared<FakeOSInfo>();
    std::shared_ptr<FakeRegistry> registry = std::make_shared<FakeRegistry>();
    // Split by ThisExecutable rather than by the code under test, so the App.* expectations are
    // independent of it.
    const ExecutablePath exe = ThisExecutable();
};

using Twins = ::testing::Types<CoreTwin, SdkTwin>;
// Each typed test below runs once per twin, so both expand the same cases.
TYPED_TEST_SUITE(PathVariables, Twins);

TYPED_TEST(PathVariables, EachKnownFolderVariableAsksForItsOwnFolder)
{
    for (const KnownFolderName& folder : KnownFolderNames()) {
        this->shell->calls.clear();
        EXPECT_EQ(this->Expand(std::wstring(folder.variable) + L"\\x"), std::wstring(L"K:\\") + folder.variable + L"\\x");
        ASSERT_EQ(this->shell->calls.size(), 1u);
        EXPECT_EQ(this->shell->calls[0].variable, folder.variable);
        EXPECT_EQ(this->shell->calls[0].flags, 0u);
        EXPECT_EQ(this->shell->calls[0].token, nullptr);
    }
}

TYPED_TEST(PathVariables, AKnownFolderThatCannotBeHadStaysAsWritten)
{
    // With a failed call the fake still hands back a buffer, yet the variable must stay as
    // written; a null path with S_OK must leave it as written too.
    this->shell->result = E_FAIL;
    EXPECT_EQ(this->Expand(L"$(FOLDERID_Documents)\\x"), L"$(FOLDERID_Documents)\\x");
    this->shell->result = S_OK;
    this->shell->returnNullPath = true;
    EXPECT_EQ(this->Expand(L"$(FOLDERID_Documents)\\x"), L"$(FOLDERID_Documents)\\x");
}

TYPED_TEST(PathVariables, PlatformNames)
{
    const struct {
        DWORD code;
        const wchar_t* expected;
    } cases[] = {{0, L"win32"}, {1, L"x64"}, {2, L"PlatformUnknown"}, {3, L"$(OS.Platform)"}};
    for (const auto& c : cases) {
        this->os->platform = c.code;
        EXPECT_EQ(this->Expand(L"$(OS.Platform)"), c.expected) << c.code;
    }
}

TYPED_TEST(PathVariables, ExecutablePathParts)
{
    const ExecutablePath& exe = this->exe;
    // App.Folder ends in a backslash, so text written right after it forms a path.
    EXPECT_EQ(this->Expand(L"$(App.Folder)log"), exe.folder + L"log");
    EXPECT_EQ(this->Expand(L"$(App.Name)"), exe.name);
    EXPECT_EQ(this->Expand(L"$(App.Binary)"), exe.name + exe.extension);
    EXPECT_EQ(this->Expand(L"$(App.Path)"), exe.folder + exe.name + exe.extension);
    // Pins the helper's split to this binary's file name.
    EXPECT_EQ(exe.name + exe.extension, L"PathVariableTests.exe");
}

TYPED_TEST(PathVariables, SyntaxEdges)
{
    // These cases fix the scanning rules. Only an exact, case-sensitive known name closed by ) is
    // replaced; an unclosed or unknown one stays as written. A later $( restarts the scan, as in
    // $($(App.Name), where only the inner variable expands. A lone ) is copied unchanged.
    const std::wstring name = this->exe.name;
    const struct {
        std::wstring text, expected;
    } cases[] = {
        {L"$(App.Version)", L"$(App.Version)"},                      // unknown
        {L"$(app.name)", L"$(app.name)"},                            // case-sensitive
        {L"$$(App.Name)", L"$" + name},                              // first dollar kept
        {L"$(App.Name", L"$(App.Name"},                              // not closed
        {L"$((App.Name))", L"$((App.Name))"},                        // parenthesis inside
        {L"$()", L"$()"},                                            // empty name
        {L"$($(App.Name)", L"$(" + name},                            // opened twice
        {L"$(a$b)$(App.Name)", L"$(a$b)" + name},                    // dollar inside
        {L"$(App.Name)(x)$(App.Name))", name + L"(x)" + name + L")"},
        {L"C:\\plain\\path", L"C:\\plain\\path"},                    // nothing to do
        {L"", L""},
        {L"$(App.Name)-$(OS.Platform)-$(App.Name)", name + L"-x64-" + name},
    };
    for (const auto& c : cases)
        EXPECT_EQ(this->Expand(c.text), c.expected);
}

TYPED_TEST(PathVariables, LongTextsComeBackWhole)
{
    const std::wstring name = this->exe.name;
    // A million characters checks that closed and unclosed runs come back whole, and that a
    // variable after a long unclosed $( still expands.
    const std::wstring run(1000000, L'a');
    const struct {
        std::wstring text, expected;
    } cases[] = {
        {run, run},
        {L"$(" + run, L"$(" + run},
        {L"$(" + run + L")", L"$(" + run + L")"},
        {L"$(" + run + L"$(App.Name)", L"$(" + run + name},
        {L"$(App.Name)" + run + L"$(App.Name)", name + run + name},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(this->Expand(c.text) == c.expected) << c.text.substr(0, 16);
}

TYPED_TEST(PathVariables, AValueIsNeverScannedAgain)
{
    // The profile value itself contains variable text. The result keeps it literally while the
    // later $(OS.Platform) from the input expands, so replaced text is not scanned again.
    this->shell->values[L"$(FOLDERID_Profile)"] = L"C:\\$(OS.Platform)";
    EXPECT_EQ(this->Expand(L"$(FOLDERID_Profile)\\$(OS.Platform)"), L"C:\\$(OS.Platform)\\x64");
}

TYPED_TEST(PathVariables, TheRealObjectsAreTheDefaults)
{
    // Null arguments select the real shell, OS and registry objects, so this expectation holds
    // only on a 64-bit platform with the default ProgramData and Program Files folders on C:.
    std::wstring text = L"$(OS.Platform)|$(FOLDERID_ProgramData)\\Brevant|$(FOLDERID_ProgramFiles)";
    const std::wstring expected = L"x64|C:\\ProgramData\\Brevant|C:\\Program Files";
    if constexpr (std::is_same_v<TypeParam, CoreTwin>) {
        Vantor::CommonReplacements replacer(nullptr, nullptr);
        replacer.Replace(text);
    } else {
        Halden::PathHelpers helpers(nullptr, nullptr, nullptr);
        helpers.resolvePath(text);
    }
    EXPECT_EQ(text, expected);
}

// ---- the core library's caller variables and counters ---------------------------------

class CommonReplacementsTest : public PathVariables<CoreTwin> {
protected:
    // Built after the base members it takes, and shared by all cases within a test.
    Vantor::CommonReplacements replacer{shell, os};
};

TEST_F(CommonReplacementsTest, CountersTellFoundFromReplaced)
{
    const struct {
        std::wstring text;
        uint64_t found, replaced;
    } cases[] = {
        {L"$(App.Folder)log", 1, 1},
        {L"$(App.Version)", 1, 0},
        {L"$(App.Name without end", 0, 0},
        {L"no variables", 0, 0},
        {L"$(OS.Platform)$(Nope)$(App.Name)", 3, 2},
    };
    // The counts are checked per case on the same replacer, so each Replace reports only its own
    // call. found counts closed $(...) occurrences and replaced counts those given a value; for
    // example, three are found and two replaced when $(Nope) is unknown.
    for (const auto& c : cases) {
        std::wstring text = c.text;
        EXPECT_TRUE(replacer.Replace(text));
        const Vantor::ReplacementCounters counters = replacer.GetCounters();
        EXPECT_EQ(counters.found, c.found) << std::string(c.text.begin(), c.text.end());
        EXPECT_EQ(counters.replaced, c.replaced) << std::string(c.text.begin(), c.text.end());
    }
}

TEST_F(CommonReplacementsTest, CallerVariablesComeFirst)
{
    // Caller variables are consulted before the table, so $(App.Name) yields Caller instead of the
    // executable name. An empty value leaves $(Empty) as written and uncounted in replaced, and
    // the caller's value is not rescanned: 4 found, 3 replaced.
    Vantor::CommonReplacements::Variables variables = {
        {L"$(App.Name)", [] { return std::wstring(L"Caller"); }},
        {L"$(Empty)", [] { return std::wstring(); }},
        {L"$(Nested)", [] { return std::wstring(L"[$(OS.Platform)]"); }},
    };
    std::wstring text = L"$(App.Name) $(Empty) $(Nested) $(OS.Platform)";
    EXPECT_TRUE(replacer.Replace(text, variables));
    EXPECT_EQ(text, L"Caller $(Empty) [$(OS.Platform)] x64");
    EXPECT_EQ(replacer.GetCounters().found, 4u);
    EXPECT_EQ(replacer.GetCounters().replaced, 3u);
}

// ---- the SDK's framework install folder -----------------------------------------------

class PathHelpersTest : public PathVariables<SdkTwin> {};

TEST_F(PathHelpersTest, InstallFolderComesFromTheFrameworkKey)
{
    // The fake registry answers R:\Ravelhub for whatever key and value it is asked.
    EXPECT_EQ(Expand(L"$(Ravelhub.InstallDir)\\Ferrolink.dll"), L"R:\\Ravelhub\\Ferrolink.dll");
    // Under WOW64 the Install Dir32 value is read instead, as the recorded questions show.
    os->wow64 = true;
    registry->value = L"R:\\Ravelhub32";
    EXPECT_EQ(Expand(L"$(Ravelhub.InstallDir)"), L"R:\\Ravelhub32");
    EXPECT_THAT(registry->asked,
                ElementsAre(L"SOFTWARE\\BREVANT\\RAVHUB|Install Dir", L"SOFTWARE\\BREVANT\\RAVHUB|Install Dir32"));
}

TEST_F(PathHelpersTest, AnUnreadableInstallFolderStaysAsWritten)
{
    // A failing status leaves the variable as written, and so does success with an empty value.
    registry->result = 0x80000002;
    EXPECT_EQ(Expand(L"$(Ravelhub.InstallDir)"), L"$(Ravelhub.InstallDir)");
    registry->result = 0;
    registry->value.clear();
    EXPECT_EQ(Expand(L"$(Ravelhub.InstallDir)"), L"$(Ravelhub.InstallDir)");
}

TEST(CommonReplacementsTable, TheCoreTableHasNoInstallFolder)
{
    std::wstring text = L"$(Ravelhub.InstallDir)";
    // The core replacer alone has no install-folder entry, so the variable is neither expanded nor
    // counted.
    Vantor::CommonReplacements replacer(std::make_shared<FakeShell<Vantor::ShlObjAPI>>(),
                                        std::make_shared<FakeOSInfo>());
    replacer.Replace(text);
    EXPECT_EQ(text, L"$(Ravelhub.InstallDir)");
    EXPECT_EQ(replacer.GetCounters().replaced, 0u);
}

}  // namespace
