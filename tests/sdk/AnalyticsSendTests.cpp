// Sending analytics events: the automatic properties, the choice of a transport, and the
// calling thread's apartment, which every send leaves as it found it.
#include <windows.h>
#include <objbase.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <string>
#include <thread>

#include "AnalyticsAPI/internal/Event.h"
#include "AnalyticsAPI/internal/LegacyTransport.h"
#include "AnalyticsAPI/internal/NullTransport.h"
#include "AnalyticsAPI/internal/SDKConnector.h"
#include "AnalyticsSinkRegistration.h"
#include "AnalyticsTestSupport.h"

using Halden::Analytics::internal::CLegacyTransport;
using Halden::Analytics::internal::CSDKConnector;
using Halden::Analytics::internal::Dimensions;
using Halden::Analytics::v2::CEvent;
using ::testing::Contains;
using ::testing::Key;
using ::testing::UnorderedElementsAre;

namespace {

using namespace SdkTest;

// {6C4E2A51-0B7F-4C39-9E0D-3A1F5B7C9D11}: registered nowhere.
constexpr CLSID kUnregisteredClass = {0x6C4E2A51, 0x0B7F, 0x4C39, {0x9E, 0x0D, 0x3A, 0x1F, 0x5B, 0x7C, 0x9D, 0x11}};

TEST(AnalyticsNoSink, EveryEventGoesToTheNullTransportWithItsAutomaticProperties)
{
    // The sink registration stays removed until the end of this scope, so the connector can only
    // find the null transport.
    const SinkRegistrationRemoved removed;
    ASSERT_FALSE(SinkRegistered());

    CEvent event(L"GVS.ProtectStatus");
    event.SetCategory(L"Protection");
    const time_t before = time(nullptr);
    const long long secondsBefore = MonotonicSeconds();
    // Send writes its automatic properties into the event's own dimensions, which is why they can
    // be read back from the event.
    event.Send();
    const long long secondsAfter = MonotonicSeconds();
    const time_t after = time(nullptr);

    const Dimensions& record = event.GetDimensions();
    // Eight keys: the identifier and category set by the test, plus six added by Send.
    EXPECT_THAT(record, UnorderedElementsAre(Key(L"UniqueIdentifier"), Key(L"Event.Category"),
                                             Key(L"__track.api.version"), Key(L"Tracker.Type"),
                                             Key(L"__record.created"), Key(L"__record.created.seconds"),
                                             Key(L"__caller.name"), Key(L"__transport.name")));
    // The transport's name followed by " v" and its version, which is why FindTransport below
    // reports only "NULL-Pattern".
    EXPECT_EQ(record.at(L"__transport.name"), L"NULL-Pattern v1");
    EXPECT_EQ(record.at(L"__track.api.version"), L"1.2.0");
    EXPECT_EQ(record.at(L"Tracker.Type"), L"event");
    // The executable's path with every backslash doubled.
    EXPECT_EQ(record.at(L"__caller.name"), DoubledBackslashes(ModulePath()));
    // Bracketed by wall-clock readings taken before and after the send, so any creation time
    // inside the send passes.
    ExpectCreationTimeBetween(record.at(L"__record.created"), before, after);
    const long long createdSeconds = std::stoll(record.at(L"__record.created.seconds"));
    // The seconds value is checked against the same performance-counter clock that
    // MonotonicSeconds reads.
    EXPECT_GE(createdSeconds, secondsBefore);
    EXPECT_LE(createdSeconds, secondsAfter);

    // A second send refreshes the same properties and adds none.
    event.Send();
    // Still eight entries: the second send overwrote the six automatic properties in place.
    EXPECT_EQ(event.GetDimensions().size(), 8u);

    CSDKConnector connector;
    // A connector that has not connected holds no transport, so Send fails. The const_cast is
    // there because Send takes a non-const reference.
    EXPECT_FALSE(connector.Send(*const_cast<Dimensions*>(&record)));  // no transport held yet
    EXPECT_TRUE(connector.Connect());
    EXPECT_EQ(connector.FindTransport()->GetName(), L"NULL-Pattern");
    connector.Disconnect();
}

TEST(AnalyticsLegacyTransport, AnUncreatableSinkIsNeitherAvailableNorDelivered)
{
    // Creating this class fails, so the transport reports itself unavailable and every send fails,
    // while its name and version stay fixed.
    CLegacyTransport transport(kUnregisteredClass);
    EXPECT_EQ(transport.GetName(), L"Legacy");
    EXPECT_EQ(transport.GetVersion(), 1);
    EXPECT_FALSE(transport.IsAvailable());
    EXPECT_FALSE(transport.Send(Dimensions{{L"a", L"b"}}));
    transport.Disconnect();
}

class AnalyticsApartment : public ::testing::TestWithParam<ThreadApartment> {};

// The send enters the MTA only when the thread has no apartment, and leaves exactly what it
// entered, also when the sink cannot be created.
TEST_P(AnalyticsApartment, SendLeavesTheCallingThreadsApartmentAsFound)
{
    const SinkRegistrationRemoved removed;
    // The work runs on a fresh thread that first enters the chosen apartment, or none.
    const ApartmentTrace trace = SendOnThread(GetParam(), [] { CEvent(L"apartment").Send(); });
    // The apartment after the send must match the one before it, whatever the start.
    EXPECT_EQ(trace.after, trace.before);
    // "none" after SendOnThread's single CoUninitialize shows that Send left no COM initialization
    // of its own on the thread.
    EXPECT_EQ(trace.afterLeaving, "none");
}

// Each instance is named by its starting apartment: none, sta or mta.
INSTANTIATE_TEST_SUITE_P(EveryStart, AnalyticsApartment,
                         ::testing::Values(ThreadApartment::None, ThreadApartment::Sta, ThreadApartment::Mta),
                         [](const auto& info) { return std::string(ApartmentName(info.param)); });

}  // namespace
