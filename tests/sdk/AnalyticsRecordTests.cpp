// Analytics records: the fluent additions and their refusals, the event setters, and the
// receiver's JSON form with its own escaping.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "AnalyticsAPI/internal/Event.h"
#include "AnalyticsAPI/internal/JSONFormatter.h"
#include "LogCapture.h"

using Halden::Analytics::internal::CJSONFormatter;
using Halden::Analytics::internal::Dimensions;
using Halden::Analytics::v2::CEvent;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

namespace {

// The prefix of every warning from CFluentTracker::Add: level 2, the component, then the fully
// qualified function. Each expectation appends the message text.
constexpr char kLogPrefix[] =
    "2:AnalyticsAPI/internal/Tracker:Halden::Analytics::internal::CFluentTracker<class "
    "Halden::Analytics::v2::CEvent,class Halden::Analytics::internal::CTracker>::Add:";

class AnalyticsRecord : public ::testing::Test {
protected:
    // Drains earlier log lines, so each test's log expectations see only its own warnings.
    void SetUp() override { SdkTest::TakeLogs(); }
};

TEST_F(AnalyticsRecord, EventSettersAndFluentAdditionsFillTheirProperties)
{
    CEvent event(L"id-1");
    // Each setter returns the event, so the calls chain. A null label is stored as an empty
    // string, and numbers and booleans are stored as decimal text and "true" or "false": -5
    // becomes "-5" and false becomes "false".
    event.SetCategory(L"Cat")
        .SetAction(std::wstring(L"Act"))
        .SetLabel(static_cast<const wchar_t*>(nullptr))
        .SetValue(-5)
        .AddScreen(L"Main")
        .AddUserInitiated(false)
        .Add(L"Count", 0)
        .Add(std::wstring(L"Plain"), std::wstring(L"v"));
    // The constructor's id becomes UniqueIdentifier, and the setters use the Event.* names, giving
    // nine entries in all.
    EXPECT_THAT(event.GetDimensions(),
                UnorderedElementsAre(Pair(L"UniqueIdentifier", L"id-1"), Pair(L"Event.Category", L"Cat"),
                                     Pair(L"Event.Action", L"Act"), Pair(L"Event.Label", L""),
                                     Pair(L"Event.Value", L"-5"), Pair(L"Screen", L"Main"),
                                     Pair(L"UserInitiated", L"false"), Pair(L"Count", L"0"), Pair(L"Plain", L"v")));
    EXPECT_THAT(SdkTest::TakeLogLines(), IsEmpty());

    // A default-constructed event has no UniqueIdentifier and starts with no dimensions.
    CEvent anonymous;
    EXPECT_THAT(anonymous.GetDimensions(), IsEmpty());
    // A second SetCategory replaces the first value rather than adding a second entry.
    anonymous.SetCategory(L"a").SetCategory(std::wstring(L"b")).AddUserInitiated(true);
    EXPECT_THAT(anonymous.GetDimensions(),
                UnorderedElementsAre(Pair(L"Event.Category", L"b"), Pair(L"UserInitiated", L"true")));
}

TEST_F(AnalyticsRecord, PrivateAndNullNamesAreRefusedWithAWarningEmptyNamesSilently)
{
    CEvent event;
    // Names that start with two underscores are private: Add refuses them with a warning, and it
    // also warns on a null name. An empty name is dropped without a warning, and a single
    // underscore is allowed.
    event.Add(L"__record.created", L"forged")
        .Add(std::wstring(L"__x"), std::wstring(L"y"))
        .Add(static_cast<const wchar_t*>(nullptr), L"value")
        .Add(L"", L"ignored")
        .Add(L"_single", 1);
    EXPECT_THAT(event.GetDimensions(), UnorderedElementsAre(Pair(L"_single", L"1")));
    // Exactly three warnings appear, in call order; the empty name adds none.
    EXPECT_THAT(SdkTest::TakeLogLines(),
                ElementsAre(std::string(kLogPrefix) + "Illegal request to add private dimension ('__record.created ='forged') - Ignored",
                            std::string(kLogPrefix) + "Illegal request to add private dimension ('__x ='y') - Ignored",
                            std::string(kLogPrefix) + "Adding dimension with a [null] name - ignored."));

    // The SDK's own path takes private names.
    event.Set(L"__record.created", L"set");
    // Set bypasses the private-name check but still ignores an empty name.
    event.Set(L"", L"ignored");
    EXPECT_THAT(event.GetDimensions(),
                UnorderedElementsAre(Pair(L"_single", L"1"), Pair(L"__record.created", L"set")));
}

TEST(AnalyticsFormatter, FormatsOneFlatObjectAndRefusesAnEmptyRecord)
{
    CJSONFormatter formatter;
    std::wstring out = L"stale";
    // An empty record is refused, and the output is cleared rather than left holding "stale".
    EXPECT_FALSE(formatter.Format(Dimensions{}, out));
    EXPECT_EQ(out, L"");

    EXPECT_TRUE(formatter.Format(Dimensions{{L"a", L"b"}}, out));
    EXPECT_EQ(out, LR"({"a":"b"})");
    // The nine units are two braces, four quotes, one colon, and the letters a and b.
    EXPECT_EQ(out.size(), 9u);

    const Dimensions two{{L"x", L"1"}, {L"y", L""}};
    EXPECT_TRUE(formatter.Format(two, out));
    // The test accepts either member order.
    EXPECT_TRUE(out == LR"({"x":"1","y":""})" || out == LR"({"y":"","x":"1"})") << ::testing::PrintToString(out);
}

TEST(AnalyticsFormatter, EscapesTheReceiversWay)
{
    struct Case {
        std::wstring text;
        std::wstring escaped;
    };
    const Case cases[] = {
        {L"\"/\\", LR"(\"\/\\)"},
        {L"\b\t\n\f\r", LR"(\b\t\n\f\r)"},
        {std::wstring(L"\x0000\x0001\x000b\x001f", 4), LR"(\u0000\u0001\u000B\u001F)"},
        {L"\x007f\x0080\x009f", LR"(\u007F\u0080\u009F)"},
        {L" ~\x00a0\x00e9\x4e2d\xd83d\xde00\xdc00", L" ~\x00a0\x00e9\x4e2d\xd83d\xde00\xdc00"},
        {L"C:\\\\dir\\\\a.exe", LR"(C:\\\\dir\\\\a.exe)"},
    };
    CJSONFormatter formatter;
    for (const Case& c : cases) {
        std::wstring out;
        // The same text serves as both name and value, so one expectation checks that both are
        // escaped alike.
        ASSERT_TRUE(formatter.Format(Dimensions{{c.text, c.text}}, out));
        EXPECT_EQ(out, L"{\"" + c.escaped + L"\":\"" + c.escaped + L"\"}") << ::testing::PrintToString(c.text);
    }
}

}  // namespace
