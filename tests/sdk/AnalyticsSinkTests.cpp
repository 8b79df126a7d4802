// Events reaching the analytics sink stand-in: the call's arguments and the exact JSON text,
// the apartment the call runs in, creation and release of the sink, and failing sinks.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "AnalyticsAPI/internal/Event.h"
#include "AnalyticsAPI/internal/LegacyTransport.h"
#include "AnalyticsSinkRegistration.h"
#include "AnalyticsTestSupport.h"
#include "JSONParser.h"
#include "common/Journal.h"
#include "SinkJournalReader.h"

using Halden::JSONParser;
using Halden::Analytics::internal::CLegacyTransport;
using Halden::Analytics::internal::Dimensions;
using Halden::Analytics::v2::CEvent;
using ::testing::AnyOf;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

namespace {

using namespace SdkTest;
namespace Journal = SinkJournal;

class AnalyticsSink : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SinkRegistered()) << "scripts/register installs the sink stand-in";
        Journal::Reset();
    }
    void TearDown() override { Journal::Reset(); }
};

// Adds a backslash before backslash, slash and quote only. It predicts the formatter's output for
// the module path, not for control characters.
std::wstring Escaped(const std::wstring& text)
{
    std::wstring escaped;
    for (wchar_t unit : text) {
        if (unit == L'\\' || unit == L'/' || unit == L'"')
            escaped += L'\\';
        escaped += unit;
    }
    return escaped;
}

TEST_F(AnalyticsSink, EventFromAThreadWithoutComIsDeliveredOnceAsFlatJsonInTheMta)
{
    // The sending thread's id is captured inside the work, so it can be compared with the tid the
    // sink recorded.
    DWORD sender = 0;
    const ApartmentTrace trace = SendOnThread(ThreadApartment::None, [&sender] {
        sender = GetCurrentThreadId();
        // The category mixes a quote, a slash, control 0x01 and a non-ASCII letter to exercise
        // every escaping rule. The action is empty, to show that empty values are still sent.
        CEvent(L"GVS.ProtectStatus").SetCategory(L"say \"hi\"/\x0001\x00e9").SetAction(L"").Send();
    });
    // The thread had no apartment and ends with none, so the MTA entered for the send was left
    // again.
    EXPECT_EQ(trace.after, "none");

    // Created to choose the transport and again to send; both released.
    const auto creates = Journal::Records(L"Create");
    // Two creations, one to choose the transport and one to send; their "created" counters are
    // consecutive, differing by exactly one.
    ASSERT_THAT(creates, SizeIs(2));
    EXPECT_EQ(creates[1].Number("created", -1) - creates[0].Number("created", -1), 1);
    const auto destroys = Journal::Records(L"Destroy");
    ASSERT_THAT(destroys, SizeIs(2));
    // The second release reports zero live sink objects, so nothing is leaked.
    EXPECT_EQ(destroys[1].Number("live", -1), 0);

    const auto sends = Journal::Records(L"Send");
    ASSERT_THAT(sends, SizeIs(1));
    const Standins::JournalEntry& call = sends[0];
    // The sink call runs on the sending thread itself, inside the MTA that Send entered.
    EXPECT_EQ(call.Number("tid", -1), static_cast<long long>(sender));
    EXPECT_EQ(call.Text("apt"), L"mta");
    // The first and third arguments are empty, non-null strings. The second carries the JSON, and
    // its recorded length must equal the received text's length.
    EXPECT_EQ(call.Number("a1null", -1), 0);  // false: not null
    EXPECT_EQ(call.Number("a1len", -1), 0);
    EXPECT_EQ(call.Number("a3null", -1), 0);  // false: not null
    EXPECT_EQ(call.Number("a3len", -1), 0);
    EXPECT_EQ(call.Number("a2null", -1), 0);  // false: not null
    const std::wstring json = call.Text("a2");
    EXPECT_EQ(call.Number("a2len", -1), static_cast<long long>(json.size()));

    // One flat object of nine string members, in the receiver's escaping.
    EXPECT_EQ(json.front(), L'{');
    EXPECT_EQ(json.back(), L'}');
    EXPECT_THAT(json, HasSubstr(LR"("Event.Category":"say \"hi\"\/\u0001)" + std::wstring(L"\x00e9") + L"\""));
    EXPECT_THAT(json, HasSubstr(LR"("Event.Action":"")"));
    EXPECT_THAT(json, HasSubstr(LR"("UniqueIdentifier":"GVS.ProtectStatus")"));
    EXPECT_THAT(json, HasSubstr(LR"("__transport.name":"Legacy v1")"));
    EXPECT_THAT(json, HasSubstr(LR"("Tracker.Type":"event")"));
    EXPECT_THAT(json, HasSubstr(LR"("__track.api.version":"1.2.0")"));
    // The path's backslashes are doubled in the record and escaped again in the text.
    EXPECT_THAT(json, HasSubstr(L"\"__caller.name\":\"" + Escaped(DoubledBackslashes(ModulePath())) + L"\""));

    JSONParser parsed;
    // A parser reads the text back to the original category, confirming that the escaping
    // round-trips.
    ASSERT_TRUE(parsed.parse(json));
    std::wstring value;
    EXPECT_TRUE(parsed.getString(L"Event.Category", value));
    EXPECT_EQ(value, L"say \"hi\"/\x0001\x00e9");
    EXPECT_TRUE(parsed.getString(L"__record.created", value));
    EXPECT_TRUE(parsed.getString(L"__record.created.seconds", value));
    EXPECT_TRUE(parsed.getString(L"__caller.name", value));
    EXPECT_EQ(value, DoubledBackslashes(ModulePath()));
    int members = 0;
    for (const wchar_t* name : {L"UniqueIdentifier", L"Event.Category", L"Event.Action", L"__track.api.version",
                                L"Tracker.Type", L"__record.created", L"__record.created.seconds", L"__caller.name",
                                L"__transport.name"})
        members += parsed.getString(name, value) ? 1 : 0;
    // All nine expected members are present: seven fixed ones plus the two creation-time members.
    EXPECT_EQ(members, 9);
    // ... and nothing else: one name-value separator per member.
    size_t separators = 0;
    // Counts the quote-colon-quote sequences. Every member is a string, so each contributes
    // exactly one, and nine means no extra members.
    for (size_t at = json.find(L"\":\""); at != std::wstring::npos; at = json.find(L"\":\"", at + 1))
        ++separators;
    EXPECT_EQ(separators, 9u);
}

TEST_F(AnalyticsSink, AThreadInASingleThreadedApartmentCallsTheSinkThereAndKeepsIt)
{
    // A thread already in an STA keeps it through the send, and the sink is called in that
    // apartment.
    const ApartmentTrace trace = SendOnThread(ThreadApartment::Sta, [] { CEvent(L"sta").Send(); });
    EXPECT_EQ(trace.before, "sta");
    EXPECT_EQ(trace.after, "sta");
    EXPECT_EQ(trace.afterLeaving, "none");
    const auto sends = Journal::Records(L"Send");
    ASSERT_THAT(sends, SizeIs(1));
    // The process's first single-threaded apartment is its main one.
    EXPECT_THAT(sends[0].Text("apt"), AnyOf(std::wstring(L"sta"), std::wstring(L"mainsta")));
}

TEST_F(AnalyticsSink, AThreadInTheMtaKeepsItsOwnEntry)
{
    const ApartmentTrace trace = SendOnThread(ThreadApartment::Mta, [] { CEvent(L"mta").Send(); });
    // An MTA thread keeps its own entry, so Send neither adds nor removes one.
    EXPECT_EQ(trace.after, "mta");
    EXPECT_EQ(trace.afterLeaving, "none");
    EXPECT_THAT(Journal::Records(L"Send"), SizeIs(1));
}

TEST_F(AnalyticsSink, AFailingSendIsForgottenAndAFailingCreationChoosesTheNullTransport)
{
    // The knob sets the HRESULT the sink's Send returns; this value is a failure code.
    Journal::SetKnob(L"SendHr", L"0x80004005");
    CLegacyTransport transport(CLSID{});
    // Creation still succeeds, so the transport is available even though each send fails.
    EXPECT_TRUE(transport.IsAvailable());
    EXPECT_FALSE(transport.Send(Dimensions{{L"a", L"b"}}));
    CEvent failing(L"failing");
    failing.Send();
    // A failing send does not move the event to the null transport; Legacy stays the chosen
    // transport.
    EXPECT_EQ(failing.GetDimensions().at(L"__transport.name"), L"Legacy v1");
    auto sends = Journal::Records(L"Send");
    // Both sends reached the sink, the direct one and the event's, and each recorded the failing
    // result.
    ASSERT_THAT(sends, SizeIs(2));
    EXPECT_EQ(sends[0].Text("a2"), LR"({"a":"b"})");
    EXPECT_EQ(sends[0].Text("hr"), L"0x80004005");

    // A positive answer is no failure.
    Journal::SetKnob(L"SendHr", L"1");
    // A positive HRESULT counts as success, not failure.
    EXPECT_TRUE(transport.Send(Dimensions{{L"a", L"b"}}));

    Journal::Reset();
    // Now creation itself fails, so the transport is unavailable and nothing is sent.
    Journal::SetKnob(L"CreateHr", L"0x80070005");
    EXPECT_FALSE(transport.IsAvailable());
    EXPECT_FALSE(transport.Send(Dimensions{{L"a", L"b"}}));
    CEvent refused(L"refused");
    refused.Send();
    EXPECT_EQ(refused.GetDimensions().at(L"__transport.name"), L"NULL-Pattern v1");
    EXPECT_THAT(Journal::Records(L"Send"), IsEmpty());
    // Three creation attempts: the availability check, the direct send and the event's choice of
    // transport. None led to a sink call.
    EXPECT_THAT(Journal::Records(L"Create"), SizeIs(3));
}

TEST_F(AnalyticsSink, EventsFromManyThreadsAtOnceAllArriveAndEverySinkIsReleased)
{
    constexpr int kThreads = 6;
    constexpr int kEventsPerThread = 5;
    std::vector<std::thread> threads;
    // Each event's value, t*100 + e, is distinct across six threads of five events: 0 to 4, 100 to
    // 104, up to 500 to 504. The last event adds -1, giving 31 distinct values.
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int e = 0; e < kEventsPerThread; ++e)
                CEvent(L"parallel").SetValue(t * 100 + e).Send();
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // One more, alone: its release must leave no sink alive in the process.
    SendOnThread(ThreadApartment::None, [] { CEvent(L"last").SetValue(-1).Send(); });

    const auto sends = Journal::Records(L"Send");
    EXPECT_THAT(sends, SizeIs(kThreads * kEventsPerThread + 1));
    std::set<std::wstring> values;
    for (const auto& send : sends) {
        JSONParser event;
        ASSERT_TRUE(event.parse(send.Text("a2")));
        std::wstring value;
        EXPECT_TRUE(event.getString(L"Event.Value", value));
        values.insert(value);
    }
    // 31 distinct values show that no event was lost or duplicated under concurrency.
    EXPECT_EQ(values.size(), static_cast<size_t>(kThreads * kEventsPerThread + 1));
    // Each event creates the sink twice, once to choose the transport and once to send, so 31
    // events give 62.
    EXPECT_THAT(Journal::Records(L"Create"), SizeIs(2 * (kThreads * kEventsPerThread + 1)));
    const auto destroys = Journal::Records(L"Destroy");
    ASSERT_THAT(destroys, SizeIs(2 * (kThreads * kEventsPerThread + 1)));
    // The lone last event runs after every other send has finished, so its final release must
    // leave zero live sinks.
    EXPECT_EQ(destroys.back().Number("live", -1), 0);
}

TEST_F(AnalyticsSink, AnEmptyRecordIsNotSent)
{
    CLegacyTransport transport(CLSID{});
    // An empty record is refused without a sink call, though the sink is still created once and
    // released.
    EXPECT_FALSE(transport.Send(Dimensions{}));
    EXPECT_THAT(Journal::Records(L"Send"), IsEmpty());
    EXPECT_THAT(Journal::Records(L"Destroy"), SizeIs(1));
}

TEST_F(AnalyticsSink, WithTheClassUnregisteredNothingReachesTheSink)
{
    {
        // The registration is removed only inside this block; the destructor at its end restores
        // it.
        const SinkRegistrationRemoved removed;
        ASSERT_TRUE(removed.HadRegistration());
        CEvent event(L"unregistered");
        event.Send();
        EXPECT_EQ(event.GetDimensions().at(L"__transport.name"), L"NULL-Pattern v1");
    }
    // With the class unregistered, no sink object is ever created.
    EXPECT_THAT(Journal::Records(L"Create"), IsEmpty());
    ASSERT_TRUE(SinkRegistered());
    // After the restore, sends reach the sink again.
    CEvent(L"registered again").Send();
    EXPECT_THAT(Journal::Records(L"Send"), SizeIs(1));
}

}  // namespace
