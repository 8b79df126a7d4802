// Requests that are never answered, one case per kind of ending: the bus library's own
// time-out, and the reply's deadline (the time-out plus one second) when the bus reports
// nothing. These wait for seconds, so they run as a test executable of their own, in
// parallel with the rest; they touch only faults of their own properties.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "MessageBusClient.h"
#include "SettingsManagerClient.h"
#include "SettingsTestSupport.h"
#include "sdk/FakeTransport.h"
#include "sdk/LogCapture.h"

using namespace Halden;
using namespace SettingsTest;
using SdkTest::TakeLogLines;
using ::testing::ElementsAre;
using ::testing::Pair;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

namespace {

const std::string kLine = "2:SettingsManagerClient:Halden::SettingsManagerClient::Impl::";
// The reply's own line when its deadline passes without word from the bus.
const std::string kDeadlineLine = "4:ReplyImpl:ReplyImpl::getReplyMessage:Reply future did not get fulfilled on time. "
                                  "Returning.";

long long MillisecondsSince(steady_clock::time_point start)
{
    return std::chrono::duration_cast<milliseconds>(steady_clock::now() - start).count();
}

TEST(SettingsTimeOut, TheBusEndsAnUnansweredRequestAtItsTimeOut)
{
    ScopedResponder responder;
    auto client = SettingsManagerClient::getInstance();
    ASSERT_NE(nullptr, client);
    const std::wstring name = UniqueName(L"silent");
    ScopedFault fault(name, L"noanswer");
    TakeLogLines();

    std::wstring value = L"unchanged";
    const auto start = steady_clock::now();
    EXPECT_FALSE(client->getProperty(name, value, milliseconds(5000)));
    const long long waited = MillisecondsSince(start);
    EXPECT_GE(waited, 4900);
    EXPECT_LT(waited, 30000);
    EXPECT_EQ(L"unchanged", value);
    EXPECT_THAT(TakeLogLines(), ElementsAre(kLine + "getSettingPropertyResponse:Property request timed out. "
                                                    "Returning."));
}

TEST(SettingsTimeOut, WithoutABusTimeOutTheReplyWaitsOutTheGrace)
{
    ScopedResponder responder;
    auto client = SettingsManagerClient::getInstance();
    ASSERT_NE(nullptr, client);
    const std::wstring name = UniqueName(L"silent.batch");
    ScopedFault fault(name, L"noanswer");
    TakeLogLines();

    // A time-out of 0 asks the bus for none: only the reply's own second ends the wait.
    const auto start = steady_clock::now();
    EXPECT_THAT(client->setProperties({{name, L"1"}}, milliseconds(0)), ElementsAre(Pair(name, false)));
    const long long waited = MillisecondsSince(start);
    EXPECT_GE(waited, 950);
    EXPECT_LT(waited, 30000);
    EXPECT_THAT(TakeLogLines(),
                ElementsAre(kDeadlineLine,
                            kLine + "getSettingPropertyResponseList:Property list request timed out. Returning.",
                            "4:SettingsManagerClient:Halden::SettingsManagerClient::Impl::setProperties:Failed to "
                            "set properties. Unable to make request."));
}

TEST(SettingsTimeOut, ABusThatNeverReportsEndsTheWaitAfterTheTimeOutAndTheGrace)
{
    auto transport = std::make_shared<SdkTest::FakeTransport>();  // records, never answers
    SettingsManagerClient client(std::make_shared<MessageBusClient>(transport, std::make_shared<SdkTest::FakeProcess>(1)));
    TakeLogLines();
    const auto start = steady_clock::now();
    EXPECT_FALSE(client.removeProperty(L"a", milliseconds(5000)));
    const long long waited = MillisecondsSince(start);
    EXPECT_GE(waited, 5950);
    EXPECT_LT(waited, 30000);
    ASSERT_EQ(1u, transport->requests.size());
    EXPECT_EQ(5000u, transport->requests[0].timeoutMs);
    EXPECT_THAT(TakeLogLines(), ElementsAre(kDeadlineLine, kLine + "getSettingPropertyResponse:Property request "
                                                                    "timed out. Returning."));
}

}  // namespace
