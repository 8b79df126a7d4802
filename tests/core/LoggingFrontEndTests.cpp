// The logger host is built once per process, so each host scenario runs in a child process
// of this executable and prints what it saw; the tests read that output.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "FakeLogging.h"
#include "Logger.h"
#include "Logging.h"
#include "LoggingHost.h"
#include "VantorLogHandler.h"
#include "support/ChildProcess.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Runs each logging-host scenario in a fresh child of this executable and matches the lines the
// child prints. main decides the role: given a scenario name it runs that entry of Scenarios and
// exits with its result; otherwise it runs the tests. Every scenario installs the shared g_builder
// through SetBuilderForTesting before its first logging call, because that call builds the host.
// Scenarios print through Say. RunScenario collects the child's output and checks for exit code 0,
// and Lines splits the output into comparable lines.
constexpr wchar_t kFile[] = L"LoggingFrontEndTests";
constexpr wchar_t kFunction[] = L"Scenario::Run";

// Unbuffered output that still works inside exit hooks.
void Say(const char* format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    // Each formatted line must fit in 512 bytes, because the length handed to WriteFile is the
    // value vsnprintf returns, which is the untruncated length.
    const int length = vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    DWORD written = 0;
    // Writing to the standard output handle directly skips C runtime buffering, so text still
    // reaches the parent when printed from exit hooks or from destructors that run during exit.
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, static_cast<DWORD>(length), &written, nullptr);
}

std::string Narrow(const std::wstring& text)
{
    // Keeps only the low byte of each wide character, which is enough for the ASCII names these
    // scenarios print.
    return std::string(text.begin(), text.end());
}

void SayBuild(const BuildCall& call)
{
    // The c_str pointers of the temporary strings stay valid until Say returns, because
    // temporaries live to the end of the full expression. exeModule is 1 when the module passed is
    // the executable's own, and the key shows only whether one was given.
    Say("build ex=%d etw=%s app=%s suffix=%s exeModule=%d mode=%d key=%s\n", call.extended ? 1 : 0,
        call.etwAppNull ? "(null)" : Narrow(call.etwAppName).c_str(), call.appNull ? "(null)" : Narrow(call.appName).c_str(),
        call.suffixNull ? "(null)" : Narrow(call.suffix).c_str(), call.module == GetModuleHandleW(nullptr) ? 1 : 0,
        call.mode, call.keyNull ? "(null)" : "given");
}

void SayEntries(const std::vector<LoggedEntry>& entries)
{
    for (const LoggedEntry& entry : entries)
        Say("entry via=%s severity=%lu length=%zu line=%d\n", Narrow(entry.via).c_str(), entry.severity,
            entry.text.size(), entry.line);
}

// Shared by every scenario. Each child runs only one scenario, so its flags and recorded calls
// start fresh.
FakeBuilder g_builder;

using Scenario = std::function<int()>;

const std::map<std::string, Scenario>& Scenarios()
{
    static const std::map<std::string, Scenario> scenarios = {
        {"no_logger",
         [] {
             // No builder able to supply a logger (the default one always finds a back end).
             g_builder.buildExSucceeds = false;
             g_builder.buildSucceeds = false;
             CLoggingHost::SetBuilderForTesting(&g_builder);
             Say("enabled=%d\n", IsLogLevelEnabled(4) ? 1 : 0);
             Say("result=%lu\n", LogMessage(4, kFile, kFunction, __LINE__, L"%s", L"dropped"));
             return 0;
         }},
        {"last_error_kept",
         [] {
             // A logger that touches files on its severity test, as the file logger does.
             struct FileTouchingLogger : FakeLogger {
                 bool IsLogLevelEnabled(ULONG severity) override
                 {
                     // The override clobbers the last error on every call, and the front end is
                     // expected to restore the caller's value around it.
                     SetLastError(ERROR_FILE_NOT_FOUND);
                     return FakeLogger::IsLogLevelEnabled(severity);
                 }
             };
             static FileTouchingLogger logger;
             g_builder.logger = &logger;
             CLoggingHost::SetBuilderForTesting(&g_builder);
             for (int call = 0; call < 2; ++call) {  // the first call also builds the host
                 // A distinctive value that the front end must hand back unchanged.
                 SetLastError(4242);
                 const bool enabled = IsLogLevelEnabled(3);
                 Say("enabled=%d error=%lu\n", enabled ? 1 : 0, GetLastError());
             }
             return 0;
         }},
        {"defaults_before_params",
         [] {
             static FakeLogger logger;
             g_builder.logger = &logger;
             CLoggingHost::SetBuilderForTesting(&g_builder);
             // This first call builds the host before SetLoggingParams runs. The one build
             // recorded therefore uses the defaults, and the later parameters cause no rebuild.
             Say("enabled=%d\n", IsLogLevelEnabled(3) ? 1 : 0);
             SetLoggingParams(L"Etw", L"Later", nullptr, L"late", 1);
             LogMessage(3, kFile, kFunction, __LINE__, L"after");
             for (const BuildCall& call : g_builder.calls)
                 SayBuild(call);
             return 0;
         }},
        {"params_copied",
         [] {
             static FakeLogger logger;
             g_builder.logger = &logger;
             CLoggingHost::SetBuilderForTesting(&g_builder);
             wchar_t name[] = L"Pexlo";
             SetLoggingParams(nullptr, name, nullptr, nullptr, 0);
             // Changing the caller's buffer after the call must not reach the build, which happens
             // on the next line. This shows the name was copied.
             name[0] = L'X';
             IsLogLevelEnabled(3);
             for (const BuildCall& call : g_builder.calls)
                 SayBuild(call);
             return 0;
         }},
        {"plain_cut",
         [] {
             static FakeLogger logger;
             // On the plain path, writeResult comes back as each LogMessage result.
             logger.writeResult = 5;
             g_builder.logger = &logger;
             CLoggingHost::SetBuilderForTesting(&g_builder);
             // Lengths around the limits: the test expects 5000 and 4161 to be cut to 2080, while
             // 4160, 3000 and 2080 pass whole.
             for (size_t length : {5000u, 4161u, 4160u, 3000u, 2080u}) {
                 const std::wstring text(length, L'a');
                 Say("result=%lu\n", LogMessage(3, kFile, kFunction, 10, L"%s", text.c_str()));
             }
             // The plain path makes no severity test of its own.
             LogMessage(1, kFile, kFunction, 11, L"detail %d", 1);
             SayEntries(logger.entries);
             return 0;
         }},
        {"ex_path",
         [] {
             static FakeLoggerEx logger;
             // The extended logger applies its own severity test. LogMessage returns 0 whether or
             // not it writes, so writeResult 31 never shows.
             logger.writeResult = 31;
             g_builder.logger = &logger;
             CLoggingHost::SetBuilderForTesting(&g_builder);
             Say("low=%lu\n", LogMessage(2, kFile, kFunction, 20, L"%s", L"dropped"));
             // Only this call writes. %s-%d formats to wide-7, which is six characters.
             Say("high=%lu\n", LogMessage(4, kFile, kFunction, 21, L"%s-%d", L"wide", 7));
             SayEntries(logger.entries);
             for (const LoggedEntry& entry : logger.entries)
                 Say("text=%s\n", Narrow(entry.text).c_str());
             return 0;
         }},
        {"register_fails",
         [] {
             static FakeLogger logger;
             // Registration fails with 21, and LogMessage returns that code. Each of the two calls
             // tries to register again, and no entry is written.
             logger.registerResult = 21;
             g_builder.logger = &logger;
             CLoggingHost::SetBuilderForTesting(&g_builder);
             Say("result=%lu\n", LogMessage(4, kFile, kFunction, 30, L"lost"));
             Say("result=%lu\n", LogMessage(4, kFile, kFunction, 31, L"lost"));
             Say("registerCalls=%d entries=%zu\n", logger.registerCalls, logger.entries.size());
             return 0;
         }},
        {"build_fallback",
         [] {
             static FakeLogger logger;
             g_builder.logger = &logger;
             // Only the plain build can succeed. The test expects BuildEx with the given names
             // first, then Build with the same app name and no event-trace name.
             g_builder.buildExSucceeds = false;
             CLoggingHost::SetBuilderForTesting(&g_builder);
             SetLoggingParams(L"Etw", L"App", nullptr, nullptr, 0);
             Say("result=%lu\n", LogMessage(4, kFile, kFunction, 40, L"kept"));
             for (const BuildCall& call : g_builder.calls)
                 SayBuild(call);
             return 0;
         }},
        {"build_fails",
         [] {
             g_builder.buildExSucceeds = false;
             g_builder.buildSucceeds = false;
             CLoggingHost::SetBuilderForTesting(&g_builder);
             // Both builds fail once, giving two recorded calls, and later calls make no further
             // attempt. The routing handler is then never registered.
             Say("enabled=%d\n", IsLogLevelEnabled(5) ? 1 : 0);
             Say("result=%lu\n", LogMessage(5, kFile, kFunction, 50, L"x"));
             Say("calls=%zu\n", g_builder.calls.size());
             Say("routing=%d\n",
                 Vantor::CLogger::RegisteredHandler() == ETWLogging::GetVantorLogHandler() ? 1 : 0);
             return 0;
         }},
        {"retry_after_throw",
         [] {
             static FakeLogger logger;
             g_builder.logger = &logger;
             g_builder.throwsLeft = 2;  // BuildEx throws, then a second try's BuildEx throws too
             CLoggingHost::SetBuilderForTesting(&g_builder);
             // Each throwing attempt leaves GetLogger null and is retried on the next call. The
             // third call's build succeeds, and the host holds the fake logger.
             Say("first=%d\n", GetLogger() != nullptr ? 1 : 0);
             Say("second=%d\n", GetLogger() != nullptr ? 1 : 0);
             CLoggingHost* host = GetLogger();
             Say("third=%d logger=%d\n", host != nullptr ? 1 : 0, host && host->Logger() == &logger ? 1 : 0);
             return 0;
         }},
        {"handler_routing",
         [] {
             static FakeLogger logger;
             // The routing handler writes without consulting this threshold, so every report below
             // arrives.
             logger.threshold = 5;
             g_builder.logger = &logger;
             CLoggingHost::SetBuilderForTesting(&g_builder);
             GetLogger();
             Say("routing=%d\n",
                 Vantor::CLogger::RegisteredHandler() == ETWLogging::GetVantorLogHandler() ? 1 : 0);
             // Per the expected lines, types 0 and 1 map to severity 1, type 2 maps to 4, and an
             // unknown type 7 maps to 2.
             for (int type : {0, 1, 2, 7})
                 Vantor::CLogger::Report(type, L"f", L"g", 100 + type, L"type %d", type);
             SayEntries(logger.entries);
             return 0;
         }},
        {"teardown",
         [] {
             // Allocated with new, so the host deletes it during exit, and that deletion fires
             // onDestroy.
             static FakeLogger* logger = new FakeLogger;
             // Runs as the logger is deleted. By then the host must be cleared and the handler
             // unregistered, and calls made at that point must neither rebuild the host nor fail.
             logger->onDestroy = [] {
                 Say("logger deleted: host=%d registered=%d\n", PeekLoggingHost() != nullptr ? 1 : 0,
                     Vantor::CLogger::RegisteredHandler() != nullptr ? 1 : 0);
                 Say("after teardown: getlogger=%d result=%lu\n", GetLogger() != nullptr ? 1 : 0,
                     LogMessage(4, kFile, kFunction, 60, L"late"));
             };
             g_builder.logger = logger;
             CLoggingHost::SetBuilderForTesting(&g_builder);
             GetLogger();
             // The test expects this hook to run before the host's teardown, while both the host
             // and the handler are still in place.
             atexit([] {
                 Say("exit begins: host=%d registered=%d\n", PeekLoggingHost() != nullptr ? 1 : 0,
                     Vantor::CLogger::RegisteredHandler() != nullptr ? 1 : 0);
             });
             return 0;
         }},
    };
    return scenarios;
}

std::string RunScenario(const char* name)
{
    const TestSupport::ChildResult result =
        TestSupport::RunSelf(L"--scenario=" + std::wstring(name, name + strlen(name)));
    // A non-zero exit, such as 99 for an unknown scenario name, fails the test and shows the
    // child's output.
    EXPECT_EQ(result.exitCode, 0u) << result.output;
    return result.output;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line with no newline is still kept, and an empty string gives no lines.
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        // Stripping a trailing CR lets the expectations compare bare text when the child ends its
        // lines with CR LF.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

TEST(LoggingFrontEnd, WithoutALoggerNothingIsEnabledAndTheCallReportsNoLogger)
{
    EXPECT_THAT(Lines(RunScenario("no_logger")), ElementsAre("enabled=0", "result=1627"));
}

// A log call's arguments are read after the severity test, so a caller's GetLastError() in them
// must still see its own error.
TEST(LoggingFrontEnd, TheSeverityTestLeavesTheCallersLastErrorAsItFoundIt)
{
    EXPECT_THAT(Lines(RunScenario("last_error_kept")), ElementsAre("enabled=1 error=4242", "enabled=1 error=4242"));
}

TEST(LoggingFrontEnd, ACallBeforeTheParametersBuildsWithTheDefaultsOnce)
{
    // With no parameters set, the single build is a BuildEx call with app _no_group, suffix
    // _no_host, mode 0 and no key.
    EXPECT_THAT(Lines(RunScenario("defaults_before_params")),
                ElementsAre("enabled=1",
                            "build ex=1 etw=(null) app=_no_group suffix=_no_host exeModule=1 mode=0 key=(null)"));
}

TEST(LoggingFrontEnd, ParametersAreCopiedAndANullModuleMeansTheLibrarysOwn)
{
    EXPECT_THAT(Lines(RunScenario("params_copied")),
                ElementsAre("build ex=1 etw=(null) app=Pexlo suffix=(null) exeModule=1 mode=0 key=(null)"));
}

TEST(LoggingFrontEnd, PlainLoggerTextsOverLimitAreCutTo2080Characters)
{
    EXPECT_THAT(Lines(RunScenario("plain_cut")),
                ElementsAre("result=5", "result=5", "result=5", "result=5", "result=5",
                            "entry via=WriteEntry severity=3 length=2080 line=10",
                            "entry via=WriteEntry severity=3 length=2080 line=10",
                            "entry via=WriteEntry severity=3 length=4160 line=10",
                            "entry via=WriteEntry severity=3 length=3000 line=10",
                            "entry via=WriteEntry severity=3 length=2080 line=10",
                            "entry via=WriteEntry severity=1 length=8 line=11"));
}

TEST(LoggingFrontEnd, ExtendedLoggerFiltersBySeverityAndItsWriteResultIsDropped)
{
    EXPECT_THAT(Lines(RunScenario("ex_path")),
                ElementsAre("low=0", "high=0", "entry via=WriteV severity=4 length=6 line=21", "text=wide-7"));
}

TEST(LoggingFrontEnd, AFailedRegisterIsReturnedAndTheEntryIsLost)
{
    EXPECT_THAT(Lines(RunScenario("register_fails")),
                ElementsAre("result=21", "result=21", "registerCalls=2 entries=0"));
}

TEST(LoggingFrontEnd, APlainBuildFollowsAFailedExtendedBuild)
{
    EXPECT_THAT(Lines(RunScenario("build_fallback")),
                ElementsAre("result=0",
                            "build ex=1 etw=Etw app=App suffix=(null) exeModule=1 mode=0 key=(null)",
                            "build ex=0 etw=(null) app=App suffix=(null) exeModule=1 mode=0 key=(null)"));
}

TEST(LoggingFrontEnd, WhenNoBuildSucceedsTheHostKeepsNoLoggerAndNoHandler)
{
    EXPECT_THAT(Lines(RunScenario("build_fails")),
                ElementsAre("enabled=0", "result=1627", "calls=2", "routing=0"));
}

TEST(LoggingFrontEnd, AThrowingBuildIsRetriedByTheNextCall)
{
    EXPECT_THAT(Lines(RunScenario("retry_after_throw")), ElementsAre("first=0", "second=0", "third=1 logger=1"));
}

TEST(LoggingFrontEnd, RoutingHandlerMapsReportTypesToSeveritiesWithoutThreshold)
{
    EXPECT_THAT(Lines(RunScenario("handler_routing")),
                ElementsAre("routing=1", "entry via=WriteEntry severity=1 length=6 line=100",
                            "entry via=WriteEntry severity=1 length=6 line=101",
                            "entry via=WriteEntry severity=4 length=6 line=102",
                            "entry via=WriteEntry severity=2 length=6 line=107"));
}

TEST(LoggingFrontEnd, ExitUnregistersTheHandlerThenClearsTheHostBeforeDeletingTheLogger)
{
    EXPECT_THAT(Lines(RunScenario("teardown")),
                ElementsAre("exit begins: host=1 registered=1", "logger deleted: host=0 registered=0",
                            "after teardown: getlogger=0 result=0"));
}

}  // namespace

// Dispatches to a scenario when the command line names one. An unknown name exits with 99, so the
// parent's exit-code check fails. With no scenario named, it runs the whole test suite.
int main(int argc, char** argv)
{
    const std::string scenario = TestSupport::ScenarioFromCommandLine(argc, argv);
    if (!scenario.empty()) {
        const auto found = Scenarios().find(scenario);
        return found == Scenarios().end() ? 99 : found->second();
    }
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
