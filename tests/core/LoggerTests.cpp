// The handler registry and the pieces of the front end that need no logger host. Nothing
// here may build the host: those scenarios run in child processes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DefaultLoggingHandler.h"
#include "FakeLogging.h"
#include "Logger.h"
#include "LoggingIf.h"
#include "WideFormat.h"
#include "support/DebugOutputCapture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Vantor::CLogger;

namespace {

// Tests the single handler slot of CLogger: registering, unregistering and their refusals. Each
// refusal is sent as a report to a handler, and RecordingHandler keeps every such call as a Report
// for the tests to inspect. The CLoggerTest fixture empties the slot before and after each test,
// so no registration carries over from one test to the next. The other tests cover the default
// handler's debug-output lines, the severity names, a fake logger's fixed-severity write helpers
// and wide-string formatting.
struct Report {
    int type;
    std::wstring file, function;
    int line;
    std::wstring text;
};

class RecordingHandler : public Vantor::ILoggingHandler {
public:
    // Appends each call in order and always returns 0. The tests read the stored type, file,
    // function, line and text to see which handler was told of a refusal.
    int Log(int type, const wchar_t* file, const wchar_t* function, int line, const wchar_t* text) override
    {
        reports.push_back(Report{type, file, function, line, text});
        return 0;
    }
    std::vector<Report> reports;
};

// Formats a pointer as the refusal texts are expected to show it: cut to 32 bits and printed as
// eight upper-case hex digits with a 0x prefix, so 0x1234 becomes 0x00001234.
std::wstring Hex(const void* handler)
{
    std::wstring out;
    Vantor::FormatWide(out, L"0x%08X", static_cast<unsigned int>(reinterpret_cast<uintptr_t>(handler)));
    return out;
}

// Leaves the process-wide slot empty before and after each test.
class CLoggerTest : public ::testing::Test {
protected:
    void SetUp() override { Clear(); }
    void TearDown() override { Clear(); }
    // Unregisters only what is in the slot, so an empty slot is left alone and no refusal is
    // reported.
    static void Clear()
    {
        if (auto* handler = CLogger::RegisteredHandler())
            CLogger::UnregisterHandler(handler);
    }
    RecordingHandler first, second;
};

TEST_F(CLoggerTest, RegisteringTheSameHandlerAgainSucceedsAndAnotherIsRefused)
{
    ASSERT_EQ(CLogger::RegisterHandler(&first), 0u);
    // Registering the same pointer again returns 0 and reports nothing. Only a different pointer
    // is refused.
    EXPECT_EQ(CLogger::RegisterHandler(&first), 0u);
    EXPECT_EQ(CLogger::RegisterHandler(&second), 5023u);
    EXPECT_EQ(CLogger::RegisteredHandler(), &first);
    // The refusal goes to the handler already registered, not to the newcomer, as a type 2 report
    // located inside RegisterHandler.
    ASSERT_EQ(first.reports.size(), 1u);
    const Report& report = first.reports[0];
    EXPECT_EQ(report.type, 2);
    EXPECT_EQ(report.file, L"Logging\\internal_logging");
    EXPECT_EQ(report.function, L"Vantor::CLogger::RegisterHandler");
    EXPECT_EQ(report.line, 72);
    EXPECT_EQ(report.text, Vantor::GetSystemErrorText(5023) + L": Registered Logging Handler " + Hex(&first) +
                               L" cannot be replaced with " + Hex(&second));
    EXPECT_THAT(second.reports, IsEmpty());
}

TEST_F(CLoggerTest, NullHandlersAreRefusedWithInvalidParameter)
{
    ASSERT_EQ(CLogger::RegisterHandler(&first), 0u);
    // 87 is ERROR_INVALID_PARAMETER. Both null calls are reported to the registered handler, which
    // stays in the slot.
    EXPECT_EQ(CLogger::RegisterHandler(nullptr), 87u);
    EXPECT_EQ(CLogger::UnregisterHandler(nullptr), 87u);
    ASSERT_EQ(first.reports.size(), 2u);
    EXPECT_EQ(first.reports[0].line, 62);
    EXPECT_EQ(first.reports[0].text, Vantor::GetSystemErrorText(87) + L": Cannot Register (NULL) handler");
    EXPECT_EQ(first.reports[1].line, 97);
    EXPECT_EQ(first.reports[1].function, L"Vantor::CLogger::UnregisterHandler");
    EXPECT_EQ(first.reports[1].text, Vantor::GetSystemErrorText(87) + L": Cannot Unregister (NULL) handler");
    EXPECT_EQ(CLogger::RegisteredHandler(), &first);
}

TEST_F(CLoggerTest, UnregisteringAnotherHandlerTellsBothAndKeepsTheRegisteredOne)
{
    ASSERT_EQ(CLogger::RegisterHandler(&first), 0u);
    EXPECT_EQ(CLogger::UnregisterHandler(&second), 5023u);
    EXPECT_EQ(CLogger::RegisteredHandler(), &first);
    const std::wstring prefix = Vantor::GetSystemErrorText(5023) +
                                L": Failed to Unregister Logging handler (requested handler " + Hex(&second) +
                                L" != registered handler ";
    // A mismatched unregister tells both handlers. Each gets the same prefix followed by its own
    // address, and the two reports carry different reported lines.
    ASSERT_EQ(first.reports.size(), 1u);
    EXPECT_EQ(first.reports[0].line, 115);
    EXPECT_EQ(first.reports[0].text, prefix + Hex(&first) + L")");
    ASSERT_EQ(second.reports.size(), 1u);
    EXPECT_EQ(second.reports[0].line, 120);
    EXPECT_EQ(second.reports[0].text, prefix + Hex(&second) + L")");
}

TEST_F(CLoggerTest, UnregisteringWithNoneRegisteredTellsTheRequesterAndLeavesTheSlotEmpty)
{
    // With the slot empty, only the requester can be told, and the slot stays empty.
    EXPECT_EQ(CLogger::UnregisterHandler(&second), 5023u);
    EXPECT_EQ(CLogger::RegisteredHandler(), nullptr);
    ASSERT_EQ(second.reports.size(), 1u);
    EXPECT_EQ(second.reports[0].line, 107);
    EXPECT_EQ(second.reports[0].text, Vantor::GetSystemErrorText(5023) +
                                          L": Request to Unregister Logging handler " + Hex(&second) +
                                          L", but none are registered");
}

TEST_F(CLoggerTest, UnregisteringTheRegisteredHandlerEmptiesTheSlot)
{
    ASSERT_EQ(CLogger::RegisterHandler(&first), 0u);
    EXPECT_EQ(CLogger::UnregisterHandler(&first), 0u);
    EXPECT_EQ(CLogger::RegisteredHandler(), nullptr);
    // A successful unregister sends no report to anyone.
    EXPECT_THAT(first.reports, IsEmpty());
}

TEST_F(CLoggerTest, AReportWithNoHandlerGoesToTheDefaultHandlerWhichGivesWaySilently)
{
    TestSupport::DebugOutputCapture capture;
    // A report made with no handler registered installs the default handler. That handler writes
    // to debug output and leaves the slot non-null.
    EXPECT_EQ(CLogger::Report(2, L"file", L"Class::Method", 12, L"%s %d", L"wide", 5), 0u);
    EXPECT_NE(CLogger::RegisteredHandler(), nullptr);
    // The default handler writes one line as file(line): [TYPE]: [function]: text. Here type 2
    // prints as ERROR, and %s takes the wide argument.
    EXPECT_THAT(capture.Lines(), ElementsAre(L"file(12): [ERROR]: [Class::Method]: wide 5\n"));

    // Replacing the default handler returns 0 and sends no message, unlike the 5023 refusal when
    // one recording handler tries to replace another.
    EXPECT_EQ(CLogger::RegisterHandler(&first), 0u);
    EXPECT_EQ(CLogger::RegisteredHandler(), &first);
    EXPECT_THAT(first.reports, IsEmpty());
}

TEST(DefaultLoggingHandler, WritesOneLinePerReportAndIgnoresTypeZero)
{
    TestSupport::DebugOutputCapture capture;
    Vantor::CDefaultLoggingHandler handler;
    // Type 0 writes no line; 1 prints as INFO, 2 as ERROR, and any other type, such as 9, as
    // UNKNOWN.
    handler.Log(0, L"f", L"F::g", 1, L"ignored");
    handler.Log(1, L"f", L"F::g", 2, L"info");
    handler.Log(2, L"f", L"F::g", 3, L"error");
    handler.Log(9, L"f", L"F::g", 4, L"other");
    EXPECT_THAT(capture.Lines(), ElementsAre(L"f(2): [INFO]: [F::g]: info\n", L"f(3): [ERROR]: [F::g]: error\n",
                                             L"f(4): [UNKNOWN]: [F::g]: other\n"));
}

TEST(SeverityNames, NamesOneToSixAndNothingElse)
{
    const wchar_t* expected[] = {nullptr, L"Normal", L"Warning", L"Information", L"Error", L"Critical", L"Information",
                                 nullptr};
    // Indices 0 and 7 lie outside the named range and must give null. Severity 6 shares the name
    // Information with severity 3.
    for (ULONG severity = 0; severity < 8; ++severity) {
        const wchar_t* name = ETWLogging::SeverityName(severity);
        if (expected[severity] == nullptr)
            EXPECT_EQ(name, nullptr) << severity;
        else
            EXPECT_STREQ(name, expected[severity]) << severity;
    }
    EXPECT_EQ(ETWLogging::kDefaultSeverityThreshold, 3u);
}

TEST(FixedSeverityWrites, EachWritesItsSeverityUnfilteredAndCutsAt4159Characters)
{
    FakeLogger logger;
    logger.threshold = 6;
    const std::wstring longText(5000, L'z');
    logger.LogNormal(L"f", L"g", 1, L"%s", longText.c_str());
    logger.LogError(L"f", L"g", 2, L"%d", 4);
    logger.LogWarning(L"f", L"g", 3, L"%s", L"w");
    logger.LogCritical(L"f", L"g", 4, L"c");
    logger.LogInformation(L"f", L"g", 5, L"i");
    ASSERT_EQ(logger.entries.size(), 5u);
    // The 5000-character text comes back cut to 4159 characters, while the threshold plays no
    // part.
    EXPECT_EQ(logger.entries[0].text.size(), 4159u);
    std::vector<ULONG> severities;
    for (const LoggedEntry& entry : logger.entries)
        severities.push_back(entry.severity);
    // Each helper writes its fixed severity: Normal 1, Error 4, Warning 2, Critical 5 and
    // Information 3, matching the SeverityName table.
    EXPECT_THAT(severities, ElementsAre(1u, 4u, 2u, 5u, 3u));
    EXPECT_EQ(logger.entries[1].text, L"4");
    EXPECT_EQ(logger.entries[2].text, L"w");
}

TEST(WideFormat, PercentSIsAWideString)
{
    std::wstring out;
    // In FormatWide, %s takes a wide string, the same as %ls.
    ASSERT_TRUE(Vantor::FormatWide(out, L"[%s|%ls|%d]", L"wide", L"also", 42));
    EXPECT_EQ(out, L"[wide|also|42]");
}

}  // namespace
