// The bus client over a fake transport: request identifiers and replies, the republish rule,
// the session filter, subscriptions by alias, direct dispatch and the order of teardown.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "FakeTransport.h"
#include "LogCapture.h"
#include "MessageBusClient.h"
#include "message/ModuleStatus.h"
#include "support/Deadline.h"

using namespace Halden;
using namespace SdkTest;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using std::chrono::milliseconds;

namespace {

// Source "GVS" and an empty JSON payload. Only the name varies between tests.
std::shared_ptr<Message> NewMessage(const std::wstring& name = L"Core.ParentalControls.State")
{
    return Message::create(name, L"GVS", L"{}");
}

// Writes into the header extension that the session filter compares. A header with version 1 has
// no such extension.
std::shared_ptr<Message> WithSession(uint32_t session, const std::wstring& name = L"A")
{
    auto message = NewMessage(name);
    message->getHeader()->getExtension(2)->sessionId = session;
    return message;
}

class BusClient : public ::testing::Test {
protected:
    // Every test starts with a session-1 client. TakeLogs drops the construction log line, so each
    // test's log expectations start empty.
    void SetUp() override
    {
        Make(1);
        TakeLogs();
    }
    void Make(DWORD session)
    {
        // The old client is destroyed first, so its teardown calls reach its own transport and not
        // the new one.
        client.reset();
        transport = std::make_shared<FakeTransport>();
        // The fake process reports process id 4242. A session of 0 makes the session lookup fail.
        client = std::make_unique<MessageBusClient>(transport, std::make_shared<FakeProcess>(session));
    }
    // Runs apart, so that a deadlock fails the test instead of hanging it; the client stuck in
    // it is then left alone.
    bool Bounded(std::function<void()> body)
    {
        if (TestSupport::FinishesWithin(std::chrono::seconds(30), std::move(body)))
            return true;
        // Leaks the client so that its destructor does not block on the stuck thread.
        static_cast<void>(client.release());
        return false;
    }
    // Subscribes a handler that counts its calls and answers with `result`.
    MessageHandler Counting(int& calls, DWORD result = 0)
    {
        // Captures the counter by reference, so the counter must outlive the subscription.
        return [&calls, result](std::shared_ptr<Message>) {
            ++calls;
            return result;
        };
    }

    std::shared_ptr<FakeTransport> transport;
    std::unique_ptr<MessageBusClient> client;
};

// The failed first send still uses id 0. Only the first call has a queued result, and the later
// two fall back to 0.
TEST_F(BusClient, RequestIdsCountFromZeroAlsoAcrossFailedSends)
{
    std::shared_ptr<Reply> reply;
    transport->requestResults = {MODULE_STATUS_NO_SUBSCRIBERS};
    EXPECT_EQ(MODULE_STATUS_NO_SUBSCRIBERS, client->request(NewMessage(), reply, milliseconds(500)));
    EXPECT_EQ(nullptr, reply);  // left as it was
    EXPECT_THAT(TakeLogLines(), ElementsAre("4:MessageBusClient:MessageBusClient::internalRequest:Failed to make "
                                            "request. Error code 2147483662."));
    EXPECT_EQ(0u, client->request(NewMessage(), reply, milliseconds(500)));
    EXPECT_EQ(0u, client->requestEx(NewMessage(), [](std::shared_ptr<Reply>) {}, milliseconds(7)));

    ASSERT_EQ(3u, transport->requests.size());
    EXPECT_EQ(0u, transport->requests[0].id);
    EXPECT_EQ(1u, transport->requests[1].id);
    EXPECT_EQ(2u, transport->requests[2].id);
    EXPECT_EQ(500u, transport->requests[1].timeoutMs);
    EXPECT_FALSE(transport->requests[1].ex);
    EXPECT_EQ(7u, transport->requests[2].timeoutMs);
    EXPECT_TRUE(transport->requests[2].ex);
    // The failed request's entry is gone: an answer for it is refused.
    EXPECT_EQ(MODULE_STATUS_NOT_FOUND, transport->Answer(transport->requests[0], NewMessage(), 0));
    EXPECT_THAT(TakeLogLines(),
                ElementsAre("2:MessageBusClient:MessageBusClient::replyCallback:Reply index not found. Returning"));
}

// Maps a status and the presence of a message to a reply status. Status 0 with no message counts
// as failed. An error status fails even when a message comes with it, and then getMessage is null.
TEST_F(BusClient, AnswersBecomeReplyStatuses)
{
    struct Case {
        DWORD status;
        bool withMessage;
        ReplyStatus expected;
    };
    const Case cases[] = {
        {0, true, REPLY_STATUS_RECEIVED},
        {0, false, REPLY_STATUS_FAILED},
        {MODULE_STATUS_TIMEOUT, false, REPLY_STATUS_TIMED_OUT},
        {MODULE_STATUS_UNSUCCESSFUL, true, REPLY_STATUS_FAILED},
    };
    for (const Case& c : cases) {
        std::shared_ptr<Reply> reply;
        ASSERT_EQ(0u, client->request(NewMessage(), reply, milliseconds(60000)));
        const auto answer = c.withMessage ? NewMessage(L"Answer") : nullptr;
        // Answer returns 0 when the client accepts the reply.
        EXPECT_EQ(0u, transport->Answer(transport->requests.back(), answer, c.status));
        // Returns at once, far ahead of the 61 s deadline.
        EXPECT_EQ(c.expected, reply->wait()) << "status " << c.status;
        EXPECT_EQ(c.expected == REPLY_STATUS_RECEIVED ? answer : nullptr, reply->getMessage());
        // Each answer is taken once.
        EXPECT_EQ(MODULE_STATUS_NOT_FOUND, transport->Answer(transport->requests.back(), answer, 0));
    }
}

// Callbacks run in answer order, not request order: requests[1] is answered first, so TIMED_OUT
// comes first. The third request's send fails, so its callback never runs and seen keeps only two
// entries.
TEST_F(BusClient, CallbackRequestsGetAFinishedReplyAndNeverOnAFailedSend)
{
    std::vector<ReplyStatus> seen;
    auto callback = [&](std::shared_ptr<Reply> reply) { seen.push_back(reply->getStatus()); };
    ASSERT_EQ(0u, client->request(NewMessage(), callback, milliseconds(0)));
    ASSERT_EQ(0u, client->request(NewMessage(), callback, milliseconds(0)));
    transport->requestResults = {MODULE_STATUS_UNSUCCESSFUL};
    EXPECT_EQ(MODULE_STATUS_UNSUCCESSFUL, client->request(NewMessage(), callback, milliseconds(0)));

    EXPECT_EQ(0u, transport->Answer(transport->requests[1], nullptr, MODULE_STATUS_TIMEOUT));
    EXPECT_EQ(0u, transport->Answer(transport->requests[0], NewMessage(), 0));
    EXPECT_THAT(seen, ElementsAre(REPLY_STATUS_TIMED_OUT, REPLY_STATUS_RECEIVED));

    // A callback that throws does not reach the bus thread.
    ASSERT_EQ(0u, client->request(NewMessage(), [](std::shared_ptr<Reply>) { throw std::runtime_error("x"); },
                                  milliseconds(0)));
    // The exception is caught inside the client, and Answer still reports 0.
    EXPECT_EQ(0u, transport->Answer(transport->requests.back(), NewMessage(), 0));
}

// Publishing a reply sends it twice. The original keeps its flags with COPY_MADE added, and the
// copy has only COPY_MADE and reply id 0. Here the copy's send fails, yet publishEx returns 0 and
// logs at severity 2 instead of 4.
TEST_F(BusClient, APublishedReplyIsSentAgainAsAnOrdinaryMessage)
{
    auto reply = NewMessage();
    MessageHeader* header = reply->getHeader();
    header->setFlag(MESSAGE_FLAG_REPLY);
    header->replyId = 77;
    transport->publishResults = {0, MODULE_STATUS_UNSUCCESSFUL};
    EXPECT_EQ(0u, client->publishEx(reply));

    ASSERT_EQ(2u, transport->published.size());
    // Recorded at the call, so this shows COPY_MADE was set on the original before its first send.
    EXPECT_EQ((1u << MESSAGE_FLAG_REPLY) | (1u << MESSAGE_FLAG_COPY_MADE), transport->published[0].flags);
    EXPECT_EQ(77u, transport->published[0].replyId);
    EXPECT_EQ(1u << MESSAGE_FLAG_COPY_MADE, transport->published[1].flags);
    EXPECT_EQ(0u, transport->published[1].replyId);
    EXPECT_TRUE(transport->published[0].ex && transport->published[1].ex);
    EXPECT_THAT(TakeLogLines(), ElementsAre("2:MessageBusClient:MessageBusClient::internalPublish:Failed to publish "
                                            "non-reply copy of the message. Error code 2147483650."));

    // Published again, it is one ordinary message.
    EXPECT_EQ(0u, client->publish(reply));
    // COPY_MADE is now set on the reply, so this second publish sends once: two earlier entries
    // plus one.
    EXPECT_EQ(3u, transport->published.size());
}

TEST_F(BusClient, RepliesMarkedNoCopyOrAlreadyCopiedGoOutOnce)
{
    // Either mark makes the client send the reply as it is, with its reply flag kept and no copy.
    for (unsigned mark : {MESSAGE_FLAG_NO_COPY, MESSAGE_FLAG_COPY_MADE}) {
        transport->published.clear();
        auto reply = NewMessage();
        reply->getHeader()->setFlag(MESSAGE_FLAG_REPLY);
        reply->getHeader()->setFlag(mark);
        EXPECT_EQ(0u, client->publish(reply));
        ASSERT_EQ(1u, transport->published.size());
        EXPECT_TRUE(transport->published[0].message->getHeader()->testFlag(MESSAGE_FLAG_REPLY));
    }
}

// A failed first send stops before the copy. A null message is refused before the transport is
// reached.
TEST_F(BusClient, AFailedFirstPublishReturnsItsCodeAndSendsNoCopy)
{
    auto reply = NewMessage();
    reply->getHeader()->setFlag(MESSAGE_FLAG_REPLY);
    transport->publishResults = {MODULE_STATUS_INVALID_HANDLE};
    EXPECT_EQ(MODULE_STATUS_INVALID_HANDLE, client->publish(reply));
    EXPECT_EQ(1u, transport->published.size());
    EXPECT_THAT(TakeLogLines(), ElementsAre("4:MessageBusClient:MessageBusClient::internalPublish:Failed to publish "
                                            "message. Error code 2147483655."));
    EXPECT_EQ(MODULE_STATUS_INVALID_PARAMETER, client->publish(nullptr));
    EXPECT_EQ(1u, transport->published.size());
}

// The filtered handler returns 9, so 0 means the filter dropped the message without calling it.
// Sessions 5 and 0 and the version-1 header pass, and 7 is dropped, which gives 3. The plain
// subscription ignores sessions. The pattern one drops 7 and passes 5.
TEST_F(BusClient, SessionFilterPassesOwnAndUnmarkedSessionsOnly)
{
    Make(5);
    EXPECT_THAT(TakeLogLines(),
                ElementsAre("1:MessageBusClient:MessageBusClient::MessageBusClient:Found session id 5 for process 4242"));
    int filtered = 0, plain = 0, pattern = 0;
    ASSERT_EQ(0u, client->subscribeSession(L"A", Counting(filtered, 9)));
    ASSERT_EQ(0u, client->subscribe(L"A", L"plain", Counting(plain)));
    ASSERT_EQ(0u, client->subscribeFilterSession(L"A.*", Counting(pattern)));
    void* filteredContext = transport->subscriptions[0].second;
    void* plainContext = transport->subscriptions[1].second;
    void* patternContext = transport->subscriptions[2].second;

    EXPECT_EQ(0u, transport->Deliver(filteredContext, WithSession(7)));
    EXPECT_EQ(9u, transport->Deliver(filteredContext, WithSession(5)));
    EXPECT_EQ(9u, transport->Deliver(filteredContext, WithSession(0)));
    auto versionOne = WithSession(7);
    versionOne->getHeader()->version = 1;  // no extension: nothing to compare
    EXPECT_EQ(9u, transport->Deliver(filteredContext, versionOne));
    EXPECT_EQ(3, filtered);
    transport->Deliver(plainContext, WithSession(7));
    EXPECT_EQ(1, plain);
    transport->Deliver(patternContext, WithSession(7));
    transport->Deliver(patternContext, WithSession(5));
    EXPECT_EQ(1, pattern);
}

// With no known session, subscribeSession behaves like a plain subscription, so session 7 still
// gets through.
TEST_F(BusClient, UnknownSessionStoresHandlersUnfiltered)
{
    Make(0);
    EXPECT_THAT(TakeLogLines(), ElementsAre("4:MessageBusClient:MessageBusClient::MessageBusClient:Failed to get the "
                                            "session id for process 4242 - defaulting to 0"));
    int calls = 0;
    ASSERT_EQ(0u, client->subscribeSession(L"A", Counting(calls)));
    transport->Deliver(transport->subscriptions[0].second, WithSession(7));
    EXPECT_EQ(1, calls);
}

// The ids come out 100 (the pattern), 101, 102 and 103. Ending "group" removes the two names
// first, then the pattern, which gives 101, 102, 100. A repeat finds nothing, logs at severity 2
// and still returns 0.
TEST_F(BusClient, AliasesGroupSubscriptionsAndUnsubscribeNamesBeforePatterns)
{
    int calls = 0;
    ASSERT_EQ(0u, client->subscribeFilter(L"X\\..*", L"group", Counting(calls)));
    ASSERT_EQ(0u, client->subscribe(L"X.A", L"group", Counting(calls)));
    ASSERT_EQ(0u, client->subscribe(L"X.B", L"group", Counting(calls)));
    ASSERT_EQ(0u, client->subscribe(L"Alone", Counting(calls)));
    EXPECT_EQ(0u, client->unsubscribe(L"group"));
    EXPECT_THAT(transport->unsubscribed, ElementsAre(101u, 102u, 100u));
    EXPECT_EQ(0u, client->unsubscribe(L"group"));
    EXPECT_THAT(TakeLogLines(),
                ElementsAre("2:MessageBusClient:MessageBusClient::unsubscribe:Subscription not found. Alias: group."));
    EXPECT_EQ(0u, client->unsubscribe(L"Alone"));  // the name is its alias
    EXPECT_THAT(transport->unsubscribed, ElementsAre(101u, 102u, 100u, 103u));
}

// An id of 0 from the transport counts as a refusal, and the call returns UNSUCCESSFUL.
TEST_F(BusClient, RefusedSubscriptionsLeaveNoRecord)
{
    int calls = 0;
    transport->subscribeResults = {0};
    EXPECT_EQ(MODULE_STATUS_UNSUCCESSFUL, client->subscribe(L"N", L"alias", Counting(calls)));
    transport->subscribeResults = {0};
    EXPECT_EQ(MODULE_STATUS_UNSUCCESSFUL, client->subscribeFilter(L"P.*", L"other", Counting(calls)));
    EXPECT_THAT(TakeLogLines(),
                ElementsAre("4:MessageBusClient:MessageBusClient::subscribe:Failed to subscribe. Alias: alias Message "
                            "name: N",
                            "4:MessageBusClient:MessageBusClient::subscribeFilter:Failed to subscribeFilter. Alias: "
                            "other Message nameRegex: P.*"));
    // The aliases remain, empty: unsubscribing them calls nothing and logs nothing.
    EXPECT_EQ(0u, client->unsubscribe(L"alias"));
    EXPECT_EQ(0u, client->unsubscribe(L"other"));
    EXPECT_TRUE(transport->unsubscribed.empty());
    EXPECT_TRUE(TakeLogLines().empty());
}

// The invalid regex is rejected before the transport. Unlike a refused subscription, it creates no
// alias, so the later unsubscribe logs not found.
TEST_F(BusClient, APatternThatDoesNotCompileNeverReachesTheBus)
{
    int calls = 0;
    EXPECT_EQ(MODULE_STATUS_INVALID_PARAMETER, client->subscribeFilter(L"[", L"bad", Counting(calls)));
    EXPECT_TRUE(transport->subscriptions.empty());
    const auto lines = TakeLogLines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_THAT(lines[0], HasSubstr("4:MessageBusClient:MessageBusClient::subscribeFilter:subscribeFilter failed. "
                                    "Regex error with regex \"[\" [caught: "));
    EXPECT_EQ(0u, client->unsubscribe(L"bad"));
    EXPECT_THAT(TakeLogLines(), Contains(HasSubstr("Subscription not found. Alias: bad.")));
}

// The handler's return value is passed back unchanged through Deliver.
TEST_F(BusClient, DeliveriesReachTheSubscribedHandler)
{
    std::wstring seen;
    ASSERT_EQ(0u, client->subscribe(L"N", [&](std::shared_ptr<Message> m) {
        seen = m->getPayload();
        return DWORD{0x80000013};
    }));
    EXPECT_EQ(0x80000013u, transport->Deliver(transport->subscriptions[0].second, Message::create(L"N", L"S", L"p")));
    EXPECT_EQ(L"p", seen);
}

// Exact names run before patterns, even though the pattern was subscribed first. "B" does not
// match the whole name "A.B", and "a.b" differs in case, so neither runs. Direct dispatch
// publishes nothing.
TEST_F(BusClient, DirectDispatchRunsExactThenWholeNamePatternMatches)
{
    std::vector<std::string> order;
    auto mark = [&order](const char* tag) {
        return [&order, tag](std::shared_ptr<Message>) {
            order.push_back(tag);
            return DWORD{0};
        };
    };
    ASSERT_EQ(0u, client->subscribeFilter(L"A\\..*", L"one", mark("pattern")));
    ASSERT_EQ(0u, client->subscribeFilter(L"B", L"one", mark("partial")));
    ASSERT_EQ(0u, client->subscribe(L"A.B", L"one", mark("exact")));
    ASSERT_EQ(0u, client->subscribe(L"a.b", L"one", mark("case")));
    EXPECT_EQ(0u, client->dispatchMessage(Message::create(L"A.B", L"Host", L"{}")));
    EXPECT_THAT(order, ElementsAre("exact", "pattern"));
    EXPECT_TRUE(transport->published.empty());
    EXPECT_EQ(MODULE_STATUS_INVALID_PARAMETER, client->dispatchMessage(nullptr));
}

// The name is over a million characters long. The first pattern still matches. The second gives up
// and counts as no match, and dispatchMessage still returns 0.
TEST_F(BusClient, DirectDispatchMatchesPatternsAgainstNamesOfAnyLength)
{
    int matched = 0, other = 0;
    ASSERT_EQ(0u, client->subscribeFilter(L"Core\\.ParentalControls\\..*", Counting(matched)));
    ASSERT_EQ(0u, client->subscribeFilter(L"Core\\.ParentalControls\\.(x|xy)*", Counting(other)));
    const std::wstring name = L"Core.ParentalControls." + std::wstring(1000000, L'x');
    EXPECT_EQ(0u, client->dispatchMessage(Message::create(name, L"Host", L"{}")));
    EXPECT_EQ(1, matched);
    // An alternation repeated once per character: the matcher gives up, which counts as no match.
    EXPECT_EQ(0, other);
}

// What the handler under test saw. Globals, since after the handler ends its own
// subscription its captures are exactly what is in question.
bool g_captureGone = false;
// Starts true each round, so a handler that never ran also fails the check.
bool g_goneInside = false;
// Lets the handler reach the fixture's client, which the case may reset from inside the handler.
std::unique_ptr<MessageBusClient>* g_client = nullptr;

struct Capture {
    ~Capture() { g_captureGone = true; }
};

// In each case the handler ends its own subscription or the whole client while it runs. Its
// captures must stay alive until it returns. In every case the transport sees exactly one
// unsubscribe, of id 100.
TEST_F(BusClient, AHandlerRunsToItsEndAfterEndingItsOwnSubscriptionOrClient)
{
    using End = void (*)(std::unique_ptr<MessageBusClient>&);
    struct Case {
        const char* what;
        bool direct;  // the client's direct dispatch instead of a bus delivery
        End end;
    };
    const Case cases[] = {
        {"own alias, bus", false, [](std::unique_ptr<MessageBusClient>& c) { c->unsubscribe(L"self"); }},
        {"own alias, direct", true, [](std::unique_ptr<MessageBusClient>& c) { c->unsubscribe(L"self"); }},
        {"client, bus", false, [](std::unique_ptr<MessageBusClient>& c) { c.reset(); }},
        {"client, direct", true, [](std::unique_ptr<MessageBusClient>& c) { c.reset(); }},
    };
    for (const Case& c : cases) {
        Make(1);
        g_client = &client;
        g_captureGone = false;
        g_goneInside = true;
        auto capture = std::make_shared<Capture>();
        const End end = c.end;
        ASSERT_EQ(0u, client->subscribe(L"N", L"self", [capture, end](std::shared_ptr<Message>) {
            end(*g_client);
            g_goneInside = g_captureGone;
            return DWORD{0};
        }));
        // After this the handler's copy is the only owner, so g_captureGone shows exactly when the
        // client let go of it.
        capture.reset();
        // Direct dispatch calls back into the client while it is dispatching, so it runs bounded.
        // A bus delivery goes through the fake instead.
        if (c.direct)
            ASSERT_TRUE(Bounded([this] { client->dispatchMessage(NewMessage(L"N")); })) << c.what;
        else
            transport->Deliver(transport->subscriptions[0].second, NewMessage(L"N"));
        EXPECT_FALSE(g_goneInside) << c.what;
        EXPECT_TRUE(g_captureGone) << c.what;  // released once the call returned
        EXPECT_THAT(transport->unsubscribed, ElementsAre(100u)) << c.what;
    }
}

// First dispatch: handler one ends "pair", which removes the counting handler before its turn, and
// adds "joined". Second dispatch: only "joined" runs. Handler one is gone, so it adds nothing
// more.
TEST_F(BusClient, DirectDispatchLetsHandlersSubscribeAndUnsubscribe)
{
    int dropped = 0, joined = 0;
    // One alias, so that the order is fixed: the first handler ends the pair before the second
    // one's turn, and subscribes anew under another alias.
    ASSERT_EQ(0u, client->subscribe(L"N", L"pair", [&](std::shared_ptr<Message>) {
        client->unsubscribe(L"pair");
        client->subscribe(L"N", L"joined", Counting(joined));
        return DWORD{0};
    }));
    ASSERT_EQ(0u, client->subscribe(L"N", L"pair", Counting(dropped)));
    ASSERT_TRUE(Bounded([this] {
        client->dispatchMessage(NewMessage(L"N"));
        client->dispatchMessage(NewMessage(L"N"));
    }));
    EXPECT_EQ(0, dropped);
    EXPECT_EQ(1, joined);  // from the second dispatch on
}

// Expected teardown order: each subscription id in turn, then one cancel, then transport
// destruction after all of them.
TEST_F(BusClient, TeardownUnsubscribesThenCancelsThenDropsTheTransportLast)
{
    auto events = transport->events;
    int calls = 0;
    ASSERT_EQ(0u, client->subscribe(L"N", L"a", Counting(calls)));
    ASSERT_EQ(0u, client->subscribeFilter(L"P", L"a", Counting(calls)));
    std::shared_ptr<Reply> open;
    ASSERT_EQ(0u, client->request(NewMessage(), open, milliseconds(60000)));
    // Clears the subscribe and request events, so only teardown events remain.
    events->clear();
    // The client now holds the only reference, so the "destroyed" event can come only from the
    // client's own teardown.
    transport.reset();  // the client holds the last reference
    client.reset();
    EXPECT_THAT(*events, ElementsAre("unsubscribe:100", "unsubscribe:101", "cancel", "destroyed"));
    // The unanswered request was abandoned: its reply, which outlives the client, fails at
    // once rather than at its deadline a minute later.
    auto status = std::make_shared<ReplyStatus>(REPLY_STATUS_PENDING);
    // The status lives in a shared_ptr so that a body still running after a timeout writes to live
    // memory and not to a destroyed local.
    EXPECT_TRUE(TestSupport::FinishesWithin(std::chrono::seconds(30), [open, status] { *status = open->wait(); }));
    EXPECT_EQ(REPLY_STATUS_FAILED, *status);
}

}  // namespace
