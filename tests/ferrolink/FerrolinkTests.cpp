// The bus stand-in on its own: what the table promises, what its threads guarantee, and that
// a library loaded and freed around every publication does not bring the process down.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <objbase.h>

#include <atomic>
#include <memory>
#include <thread>

#include "FerrolinkFixture.h"
#include "common/Journal.h"

using namespace FerrolinkTest;
using Ferrolink::Header;
using ::testing::ElementsAre;

namespace {

// Status codes the table's functions return, as the tests below compare them; success is 0
// throughout.
constexpr uint32_t kInvalidHandle = 0x80000007;
constexpr uint32_t kInvalidParameter = 0x80000008;
constexpr uint32_t kNotFound = 0x8000000A;
constexpr uint32_t kTimeout = 0x8000000D;
constexpr uint32_t kNoSubscribers = 0x8000000E;

// A pointer value that getHandle never handed out, so every handle-taking function must reject it
// rather than use it.
void* const kBogusHandle = reinterpret_cast<void*>(0x1234);

// Knobs are cleared before and after each test so that a forced failure or delay set by one test
// cannot reach the next. Handles opened through Open are released in TearDown even when an ASSERT
// ends a test early.
class Bus : public ::testing::Test {
protected:
    void SetUp() override { ClearKnobs(); }
    void TearDown() override
    {
        // The release status is ignored here. Handles already given to Close were removed from the
        // list, so they are not released a second time.
        for (void* handle : m_handles)
            lib.table().release(handle);
        ClearKnobs();
    }

    void* Open()
    {
        // Tracked so that TearDown releases it. Tests whose handle is released by other means use
        // lib.NewHandle directly instead.
        m_handles.push_back(lib.NewHandle());
        return m_handles.back();
    }
    void Close(void* handle)
    {
        // Precondition: the handle came from Open and has not been closed yet.
        m_handles.erase(std::find(m_handles.begin(), m_handles.end(), handle));
        // It is taken off the list before release, so TearDown will not release it again.
        EXPECT_EQ(0u, t().release(handle));
    }
    const Ferrolink::FunctionTable& t() const { return lib.table(); }

    uint32_t Publish(void* handle, const wchar_t* name, const wchar_t* payload = L"{}", const Header* header = nullptr)
    {
        // The local header only has to live until publish returns, because the bus copies
        // everything on entry (see CopiesEverythingOnEntryAndUpgradesOldHeaders).
        const Header fresh = NewHeader();
        return t().publish(handle, header ? header : &fresh, name, L"Tests", payload);
    }
    uint32_t Request(void* handle, uint64_t id, Recorder& replies, const wchar_t* name, uint64_t timeoutMs = 0,
                     Ferrolink::ReplyCallback callback = &Recorder::OnReply)
    {
        const Header header = NewHeader();
        // Source "Tests" and payload {"q":1} are fixed here, and the request and journal tests
        // check them. A timeout of 0 means the request never times out.
        return t().request(handle, id, &replies, callback, &header, name, L"Tests", L"{\"q\":1}", timeoutMs);
    }
    // Answers a delivered request the way a responder does: same header, reply bit set.
    uint32_t Answer(void* handle, const Seen& request, const wchar_t* payload)
    {
        // Copying the request's header keeps its replyId, which is what lets the bus route the
        // answer back to the waiting requester.
        Header header = request.header;
        // OR keeps any flags the request already carried.
        header.flags |= Ferrolink::kFlagReply | Ferrolink::kFlagNoCopy;
        return t().publish(handle, &header, request.name.c_str(), L"Responder", payload);
    }

    Library lib;

private:
    std::vector<void*> m_handles;
};

// CreateObject hands out the table only for the exact number that GetVersionNum reports; one more
// is refused. The counter "create_version" holds the last value asked for, here 2001001. The
// CreateObjectNull knob makes even the right version yield null.
TEST_F(Bus, ExportsAnswerTheInterfaceVersionOnly)
{
    const auto create = lib.Export<Ferrolink::CreateObjectFn>("CreateObject");
    EXPECT_EQ(&t(), create(2001000));
    EXPECT_EQ(nullptr, create(2001001));
    EXPECT_EQ(2001001u, lib.Counter("create_version"));
    EXPECT_STREQ("2.1.0", lib.Export<Ferrolink::GetVersionStrFn>("GetVersionStr")());
    EXPECT_EQ(2001000u, lib.Export<Ferrolink::GetVersionNumFn>("GetVersionNum")());
    ASSERT_NE(nullptr, lib.Export<Ferrolink::ReleaseObjectFn>("ReleaseObject"));

    SetKnob(L"CreateObjectNull", 1);
    EXPECT_EQ(nullptr, create(2001000));
}

// Three kinds of refusal are checked. A bogus handle gives kInvalidHandle, or id 0 from subscribe.
// A null argument on a valid handle gives kInvalidParameter, or 0 from the subscribe functions. A
// subscription id the handle does not own gives kNotFound.
TEST_F(Bus, RefusesUnknownHandlesNullArgumentsAndUnknownIds)
{
    Recorder r;
    const Header header = NewHeader();
    EXPECT_EQ(kInvalidParameter, t().getHandle(nullptr));
    EXPECT_EQ(kInvalidHandle, t().release(kBogusHandle));
    EXPECT_EQ(kInvalidHandle, t().publish(kBogusHandle, &header, L"A", L"S", L"P"));
    EXPECT_EQ(kInvalidHandle, t().publishEx(kBogusHandle, &header, L"A", L"S", L"P"));
    EXPECT_EQ(kInvalidHandle, t().request(kBogusHandle, 0, &r, &Recorder::OnReply, &header, L"A", L"S", L"P", 0));
    EXPECT_EQ(kInvalidHandle, t().unsubscribe(kBogusHandle, 1));
    EXPECT_EQ(kInvalidHandle, t().cancelRequests(kBogusHandle, &Recorder::OnReply));
    // The subscribe functions return a subscription id, with 0 meaning refusal, instead of a
    // status.
    EXPECT_EQ(0u, t().subscribe(kBogusHandle, &r, &Recorder::OnMessage, L"A"));

    void* h = Open();
    EXPECT_EQ(kInvalidParameter, t().publish(h, nullptr, L"A", L"S", L"P"));
    EXPECT_EQ(kInvalidParameter, t().publish(h, &header, nullptr, L"S", L"P"));
    EXPECT_EQ(kInvalidParameter, t().publish(h, &header, L"A", nullptr, L"P"));
    EXPECT_EQ(kInvalidParameter, t().publish(h, &header, L"A", L"S", nullptr));
    EXPECT_EQ(kInvalidParameter, t().request(h, 0, &r, nullptr, &header, L"A", L"S", L"P", 0));
    EXPECT_EQ(kInvalidParameter, t().requestEx(h, 0, &r, &Recorder::OnReply, &header, nullptr, L"S", L"P", 0));
    EXPECT_EQ(kInvalidParameter, t().cancelRequests(h, nullptr));
    EXPECT_EQ(0u, t().subscribe(h, &r, nullptr, L"A"));
    EXPECT_EQ(0u, t().subscribeFilter(h, &r, &Recorder::OnMessage, nullptr));
    EXPECT_EQ(kNotFound, t().unsubscribe(h, 999));

    // A subscription of another handle is unknown to this one.
    void* other = Open();
    // Subscription ids belong to the handle that created them.
    const uint32_t id = t().subscribe(other, &r, &Recorder::OnMessage, L"A");
    ASSERT_NE(0u, id);
    EXPECT_EQ(kNotFound, t().unsubscribe(h, id));
    EXPECT_EQ(0u, t().unsubscribe(other, id));
    // Unsubscribing the same id twice fails the second time, so unsubscribe is not idempotent.
    EXPECT_EQ(kNotFound, t().unsubscribe(other, id));
}

// subscribe matches a name exactly and case-sensitively. subscribeFilter treats its text as a
// regular expression that must match the whole name, so "A\.B" misses "Core.A.B". A publisher's
// own subscriptions receive its messages too. An unparsable pattern such as "[" is refused with 0.
TEST_F(Bus, DeliversToEveryMatchExactNamesCaseSensitivelyPatternsAsWholeNames)
{
    void* publisher = Open();
    void* other = Open();
    Recorder own, exact, pattern, partial, wrongCase;
    ASSERT_NE(0u, t().subscribe(publisher, &own, &Recorder::OnMessage, L"Core.A.B"));
    ASSERT_NE(0u, t().subscribe(other, &exact, &Recorder::OnMessage, L"Core.A.B"));
    ASSERT_NE(0u, t().subscribeFilter(other, &pattern, &Recorder::OnMessage, L"Core\\.A\\..*"));
    ASSERT_NE(0u, t().subscribeFilter(other, &partial, &Recorder::OnMessage, L"A\\.B"));
    ASSERT_NE(0u, t().subscribe(other, &wrongCase, &Recorder::OnMessage, L"core.a.b"));
    EXPECT_EQ(0u, t().subscribeFilter(other, &pattern, &Recorder::OnMessage, L"["));

    // A name with no subscriber still publishes with status 0.
    EXPECT_EQ(0u, Publish(publisher, L"Core.A.B", L"one"));
    EXPECT_EQ(0u, Publish(publisher, L"Core.A.C", L"two"));
    EXPECT_EQ(0u, Publish(publisher, L"Nobody.Listens"));
    // Delivery happens on other threads, so counts are read only after WaitIdle succeeds.
    ASSERT_TRUE(lib.WaitIdle());

    EXPECT_EQ(1u, own.Count());
    EXPECT_EQ(1u, exact.Count());
    // The pattern subscriber got both names, in publishing order.
    ASSERT_EQ(2u, pattern.Count());
    EXPECT_EQ(L"one", pattern.All()[0].payload);
    EXPECT_EQ(L"two", pattern.All()[1].payload);
    EXPECT_EQ(0u, partial.Count());
    EXPECT_EQ(0u, wrongCase.Count());
    // Each handle has its own delivery thread; the publisher's call never runs a callback.
    EXPECT_NE(own.All()[0].thread, exact.All()[0].thread);
    EXPECT_NE(GetCurrentThreadId(), own.All()[0].thread);
}

// The second id is larger than the first even though the first was freed, and subscribe and
// subscribeFilter draw from the same sequence.
TEST_F(Bus, SubscriptionIdsAreNeverReused)
{
    void* h = Open();
    Recorder r;
    const uint32_t first = t().subscribe(h, &r, &Recorder::OnMessage, L"A");
    ASSERT_EQ(0u, t().unsubscribe(h, first));
    const uint32_t second = t().subscribeFilter(h, &r, &Recorder::OnMessage, L"A");
    EXPECT_GT(second, first);
}

TEST_F(Bus, CopiesEverythingOnEntryAndUpgradesOldHeaders)
{
    void* h = Open();
    Recorder r;
    ASSERT_NE(0u, t().subscribe(h, &r, &Recorder::OnMessage, L"Topic"));
    // Hold deliveries back so that the caller's buffers are reused before anything is read.
    SetKnob(L"DeliveryDelayMs", 300);

    // Right after publish returns, the name, payload and header are overwritten. A bus that kept
    // the caller's pointers would deliver "XXXXX", "changed!" and a zero marker after the delay.
    std::wstring name = L"Topic", payload = L"original";
    Header header = NewHeader();
    header.flags = 0x40;
    header.reserved[5] = 0x5A;
    header.sessionId = 7;
    ASSERT_EQ(0u, t().publish(h, &header, name.c_str(), L"Src", payload.c_str()));
    name.assign(L"XXXXX");
    payload.assign(L"changed!");
    header.reserved[5] = 0;

    // A version-1 sender owns only the first 100 bytes: put them at the end of a page
    // followed by one that may not be read.
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    auto* pages = static_cast<uint8_t*>(
        VirtualAlloc(nullptr, 2 * info.dwPageSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(nullptr, pages);
    DWORD old = 0;
    ASSERT_TRUE(VirtualProtect(pages + info.dwPageSize, info.dwPageSize, PAGE_NOACCESS, &old));
    // The version-1 header ends exactly at the no-access page. Reading byte kVersion1Size or
    // beyond raises an access violation, so the bus must read only the version-1 part.
    auto* v1 = reinterpret_cast<Header*>(pages + info.dwPageSize - Ferrolink::kVersion1Size);
    std::memcpy(v1, &header, Ferrolink::kVersion1Size);
    v1->version = 1;
    // The claimed size of 150 exceeds what the sender owns. The delivered header is expected to
    // say 158 regardless.
    v1->totalSize = 150;
    v1->replyId = 0x1122334455667788ull;
    ASSERT_EQ(0u, t().publish(h, v1, L"Topic", L"Old", L"v1"));
    // The memory is freed before WaitIdle, so the delayed delivery can only show these values if
    // the bus copied them during publish.
    ASSERT_TRUE(VirtualFree(pages, 0, MEM_RELEASE));
    ASSERT_TRUE(lib.WaitIdle());

    const auto seen = r.All();
    ASSERT_EQ(2u, seen.size());
    EXPECT_EQ(L"Topic", seen[0].name);
    EXPECT_EQ(L"original", seen[0].payload);
    EXPECT_EQ(0x5A, seen[0].header.reserved[5]);
    EXPECT_EQ(7u, seen[0].header.sessionId);
    EXPECT_EQ(0x40u, seen[0].header.flags);

    EXPECT_EQ(L"Old", seen[1].source);
    // The upgrade raises the version to 2, rewrites totalSize, fills in the extension tag and
    // size, and keeps replyId unchanged.
    EXPECT_EQ(2, seen[1].header.version);
    EXPECT_EQ(158u, seen[1].header.totalSize);
    EXPECT_EQ(0x1122334455667788ull, seen[1].header.replyId);
    EXPECT_EQ(11, seen[1].header.extensionTag);
    EXPECT_EQ(8, seen[1].header.extensionSize);
    DWORD session = 0;
    ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &session));
    EXPECT_EQ(session, seen[1].header.sessionId);  // 0 became the publisher's session
}

// request gives the message a nonzero replyId token and delivers it as an ordinary message without
// the reply flag. The responder publishes back with the reply flag and the same replyId. The bus
// passes that answer only to the requester's callback, with the requestId the requester chose
// (41), and not to subscribers.
TEST_F(Bus, RequestsCarryATokenAndRepliesGoOnlyToTheRequester)
{
    void* requester = Open();
    void* responder = Open();
    void* watcher = Open();
    Recorder requests, everything, replies;
    requests.action = [&](const Seen& request) { EXPECT_EQ(0u, Answer(responder, request, L"{\"a\":2}")); };
    ASSERT_NE(0u, t().subscribe(responder, &requests, &Recorder::OnMessage, L"Svc.Get"));
    // ".*" matches every name, so the watcher sees every ordinary message.
    ASSERT_NE(0u, t().subscribeFilter(watcher, &everything, &Recorder::OnMessage, L".*"));

    ASSERT_EQ(0u, Request(requester, 41, replies, L"Svc.Get", 0));
    ASSERT_TRUE(replies.WaitForCount(1));
    ASSERT_TRUE(lib.WaitIdle());

    const Seen request = requests.All().at(0);
    EXPECT_NE(0u, request.header.replyId);
    EXPECT_EQ(0u, request.header.flags & Ferrolink::kFlagReply);
    EXPECT_EQ(L"{\"q\":1}", request.payload);

    const Seen reply = replies.All().at(0);
    EXPECT_EQ(41u, reply.requestId);
    EXPECT_EQ(0u, reply.status);
    EXPECT_EQ(L"Svc.Get", reply.name);
    EXPECT_EQ(L"Responder", reply.source);
    EXPECT_EQ(L"{\"a\":2}", reply.payload);
    EXPECT_EQ(request.header.replyId, reply.header.replyId);
    EXPECT_NE(0u, reply.header.flags & Ferrolink::kFlagReply);

    // The watcher saw the request, never the answer; a second answer is dropped quietly.
    ASSERT_EQ(1u, everything.Count());
    EXPECT_EQ(0u, everything.All()[0].header.flags & Ferrolink::kFlagReply);
    // A second answer to a token that was already answered still returns 0 but reaches nobody.
    EXPECT_EQ(0u, Answer(responder, request, L"late"));
    Header unknown = NewHeader();
    unknown.flags = Ferrolink::kFlagReply;
    // No request holds this replyId.
    unknown.replyId = 0xFFFFFFFF00ull;
    EXPECT_EQ(0u, Publish(responder, L"Svc.Get", L"{}", &unknown));
    ASSERT_TRUE(lib.WaitIdle());
    EXPECT_EQ(1u, replies.Count());
    EXPECT_EQ(1u, everything.Count());
}

// Request 7, with 150 ms, times out once with kTimeout, empty texts and a version-2 header.
// Request 8, with 0, waits forever, and closing its handle drops it without any callback:
// pending_requests goes from 1 to 0.
TEST_F(Bus, TimeOutsAnswerOnceWithEmptyTextsAndZeroMeansNever)
{
    void* requester = Open();
    void* silent = Open();
    Recorder ignored, replies;
    ASSERT_NE(0u, t().subscribe(silent, &ignored, &Recorder::OnMessage, L"Svc.Slow"));

    ASSERT_EQ(0u, Request(requester, 7, replies, L"Svc.Slow", 150));
    ASSERT_EQ(0u, Request(requester, 8, replies, L"Svc.Slow", 0));
    // Only one reply is awaited, because request 8 never gets one.
    ASSERT_TRUE(replies.WaitForCount(1));
    const Seen timedOut = replies.All().at(0);
    EXPECT_EQ(7u, timedOut.requestId);
    EXPECT_EQ(kTimeout, timedOut.status);
    EXPECT_EQ(L"", timedOut.name);
    EXPECT_EQ(L"", timedOut.source);
    EXPECT_EQ(L"", timedOut.payload);
    EXPECT_EQ(2, timedOut.header.version);

    // The request without a time-out stays open until its handle goes, silently.
    EXPECT_EQ(1u, lib.Counter("pending_requests"));
    Close(requester);
    EXPECT_EQ(0u, lib.Counter("pending_requests"));
    ASSERT_TRUE(lib.WaitIdle());
    EXPECT_EQ(1u, replies.Count());
}

// All three time-outs sit at or near the top of the 64-bit range, where adding the current time
// would overflow. All must stay pending until answered, and then succeed with status 0.
TEST_F(Bus, HugeTimeOutsWaitAsLongAsItTakes)
{
    void* requester = Open();
    void* responder = Open();
    Recorder requests, replies;
    ASSERT_NE(0u, t().subscribe(responder, &requests, &Recorder::OnMessage, L"Svc.Slow"));
    const uint64_t timeouts[] = {~0ull, ~0ull - 1000, 1ull << 63};
    // The request id doubles as the index into timeouts.
    for (uint64_t id = 0; id < 3; ++id)
        ASSERT_EQ(0u, Request(requester, id, replies, L"Svc.Slow", timeouts[id]));
    ASSERT_TRUE(requests.WaitForCount(3));
    Sleep(500);
    EXPECT_EQ(0u, replies.Count());  // not timed out at once by a wrapped deadline
    EXPECT_EQ(3u, lib.Counter("pending_requests"));
    for (const Seen& request : requests.All())
        EXPECT_EQ(0u, Answer(responder, request, L"{}"));
    ASSERT_TRUE(replies.WaitForCount(3));
    for (const Seen& reply : replies.All())
        EXPECT_EQ(0u, reply.status);
}

// The published name is 22 characters of prefix plus a million x's. The ".*" pattern still matches
// it, and the name arrives intact.
TEST_F(Bus, PatternSubscribersGetNamesOfAnyLength)
{
    void* publisher = Open();
    void* subscriber = Open();
    Recorder pattern, alternation;
    ASSERT_NE(0u, t().subscribeFilter(subscriber, &pattern, &Recorder::OnMessage, L"Core\\.ParentalControls\\..*"));
    ASSERT_NE(0u,
              t().subscribeFilter(subscriber, &alternation, &Recorder::OnMessage, L"Core\\.ParentalControls\\.(x|xy)*"));
    const std::wstring name = L"Core.ParentalControls." + std::wstring(1000000, L'x');
    EXPECT_EQ(0u, Publish(publisher, name.c_str()));
    ASSERT_TRUE(lib.WaitIdle());
    ASSERT_EQ(1u, pattern.Count());
    EXPECT_EQ(name, pattern.All()[0].name);
    // An alternation repeated once per character: the matcher gives up, which counts as no match.
    EXPECT_EQ(0u, alternation.Count());
}

// With no subscriber for the name, request fails at once with kNoSubscribers and leaves nothing
// pending. With NoSubscriberFastFail set to 0, the request is accepted and later answered with
// kTimeout after its 100 ms.
TEST_F(Bus, RequestWithoutSubscriberFailsAtOnceUnlessSwitchedOff)
{
    void* h = Open();
    Recorder replies;
    EXPECT_EQ(kNoSubscribers, Request(h, 1, replies, L"Nobody", 100));
    EXPECT_EQ(0u, lib.Counter("pending_requests"));

    SetKnob(L"NoSubscriberFastFail", 0u);
    ASSERT_EQ(0u, Request(h, 2, replies, L"Nobody", 100));
    ASSERT_TRUE(replies.WaitForCount(1));
    EXPECT_EQ(2u, replies.All()[0].requestId);
    EXPECT_EQ(kTimeout, replies.All()[0].status);
}

// unsubscribe is called from the test thread while the callback sleeps 500 ms. It must block until
// the callback returns, so ended is already true when it comes back.
TEST_F(Bus, UnsubscribeDuringACallbackReturnsOnlyAfterItEnds)
{
    void* h = Open();
    Recorder r;
    HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> ended{false};
    r.action = [&](const Seen&) {
        SetEvent(started);
        Sleep(500);
        ended = true;
    };
    const uint32_t id = t().subscribe(h, &r, &Recorder::OnMessage, L"Slow");
    ASSERT_EQ(0u, Publish(h, L"Slow"));
    ASSERT_EQ(0u, Publish(h, L"Slow"));  // queued behind the first: purged by the unsubscribe
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(started, 10000));
    EXPECT_EQ(0u, t().unsubscribe(h, id));
    EXPECT_TRUE(ended);
    ASSERT_TRUE(lib.WaitIdle());
    EXPECT_EQ(1u, r.Count());
    CloseHandle(started);
}

// The requester's delivery thread is parked in the blocker callback, yet its reply must still
// arrive. blocker's count stays 0 until release, which shows a Recorder counts a message only
// after its action returns.
TEST_F(Bus, RepliesAreNotQueuedBehindABlockedDeliveryThread)
{
    void* requester = Open();
    void* responder = Open();
    Recorder blocker, requests, replies;
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE blocked = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    blocker.action = [&](const Seen&) {
        SetEvent(blocked);
        // The 30 s cap keeps a failing run from hanging.
        WaitForSingleObject(release, 30000);
    };
    requests.action = [&](const Seen& request) { Answer(responder, request, L"ok"); };
    ASSERT_NE(0u, t().subscribe(requester, &blocker, &Recorder::OnMessage, L"Block"));
    ASSERT_NE(0u, t().subscribe(responder, &requests, &Recorder::OnMessage, L"Svc"));

    ASSERT_EQ(0u, Publish(requester, L"Block"));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(blocked, 10000));
    ASSERT_EQ(0u, Request(requester, 5, replies, L"Svc", 0));
    // The answer arrives while the requester's own delivery thread is still held.
    EXPECT_TRUE(replies.WaitForCount(1));
    EXPECT_EQ(0u, blocker.Count());
    SetEvent(release);
    ASSERT_TRUE(lib.WaitIdle());
    EXPECT_EQ(1u, blocker.Count());
    CloseHandle(release);
    CloseHandle(blocked);
}

// cancelRequests drops the pending requests of this handle that use this callback only. Request 2,
// with OnReplyB, is still answered. A repeat cancel also returns 0, and cancel_calls counts both
// calls.
TEST_F(Bus, CancelDropsOnlyThatHandleAndCallback)
{
    void* shared = Open();
    void* responder = Open();
    Recorder requests, repliesA, repliesB;
    ASSERT_NE(0u, t().subscribe(responder, &requests, &Recorder::OnMessage, L"Svc"));
    ASSERT_EQ(0u, Request(shared, 1, repliesA, L"Svc", 0, &Recorder::OnReply));
    ASSERT_EQ(0u, Request(shared, 2, repliesB, L"Svc", 0, &Recorder::OnReplyB));
    ASSERT_TRUE(requests.WaitForCount(2));

    EXPECT_EQ(0u, t().cancelRequests(shared, &Recorder::OnReply));
    EXPECT_EQ(0u, t().cancelRequests(shared, &Recorder::OnReply));  // idempotent
    EXPECT_EQ(2u, lib.Counter("cancel_calls"));
    for (const Seen& request : requests.All())
        EXPECT_EQ(0u, Answer(responder, request, L"answer"));
    ASSERT_TRUE(repliesB.WaitForCount(1));
    ASSERT_TRUE(lib.WaitIdle());
    EXPECT_EQ(0u, repliesA.Count());
    EXPECT_EQ(2u, repliesB.All()[0].requestId);
}

// cancelRequests, called while the reply callback sleeps 300 ms, must return only after that
// callback ends.
TEST_F(Bus, CancelWaitsForARunningReplyCallback)
{
    void* h = Open();
    void* responder = Open();
    Recorder requests, replies;
    HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> ended{false};
    replies.action = [&](const Seen&) {
        SetEvent(started);
        Sleep(300);
        ended = true;
    };
    requests.action = [&](const Seen& request) { Answer(responder, request, L"x"); };
    ASSERT_NE(0u, t().subscribe(responder, &requests, &Recorder::OnMessage, L"Svc"));
    ASSERT_EQ(0u, Request(h, 1, replies, L"Svc"));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(started, 10000));
    EXPECT_EQ(0u, t().cancelRequests(h, &Recorder::OnReply));
    EXPECT_TRUE(ended);
    CloseHandle(started);
}

// The handle comes from lib.NewHandle, not Open, because the callback releases it itself. Release
// from inside the handle's own delivery thread must succeed without waiting on itself, and
// afterwards a second release returns kInvalidHandle.
TEST_F(Bus, ReleaseJoinsItsThreadEvenFromInsideItsOwnCallback)
{
    EXPECT_EQ(0u, lib.Counter("handles_open"));
    void* h = lib.NewHandle();
    Recorder r;
    // Both start at 1, so a final 0 proves the calls ran and succeeded.
    std::atomic<uint32_t> unsubscribed{1}, released{1};
    // Captured by reference and set before Publish, so the callback sees the real id.
    uint32_t id = 0;
    r.action = [&](const Seen&) {
        unsubscribed = t().unsubscribe(h, id);
        released = t().release(h);
    };
    id = t().subscribe(h, &r, &Recorder::OnMessage, L"Self");
    ASSERT_EQ(0u, Publish(h, L"Self"));
    ASSERT_TRUE(r.WaitForCount(1));
    ASSERT_TRUE(lib.WaitIdle());
    EXPECT_EQ(0u, unsubscribed);
    EXPECT_EQ(0u, released);
    EXPECT_EQ(0u, lib.Counter("handles_open"));
    EXPECT_EQ(1u, lib.Counter("handles_ever"));
    EXPECT_EQ(1u, lib.Counter("release_calls"));
    EXPECT_EQ(kInvalidHandle, t().release(h));
}

// CoGetApartmentType returning CO_E_NOTINITIALIZED on the callback thread shows that the delivery
// thread has no COM apartment.
TEST_F(Bus, CallbacksRunOutsideCom)
{
    void* h = Open();
    Recorder r;
    std::atomic<HRESULT> apartment{S_OK};
    r.action = [&](const Seen&) {
        APTTYPE type;
        APTTYPEQUALIFIER qualifier;
        apartment = CoGetApartmentType(&type, &qualifier);
    };
    ASSERT_NE(0u, t().subscribe(h, &r, &Recorder::OnMessage, L"Com"));
    ASSERT_EQ(0u, Publish(h, L"Com"));
    ASSERT_TRUE(r.WaitForCount(1));
    EXPECT_EQ(CO_E_NOTINITIALIZED, apartment.load());
}

TEST_F(Bus, KnobsFailCallsOnceRefuseSubscriptionsAndForceStatuses)
{
    void* h = Open();
    Recorder r;
    // FailNextPublish forces its status on exactly one publish; the next publish succeeds.
    SetKnob(L"FailNextPublish", 0x80000002);
    EXPECT_EQ(0x80000002u, Publish(h, L"X"));
    EXPECT_EQ(0u, Publish(h, L"X"));
    SetKnob(L"FailNextRequest", 0x80000013);
    EXPECT_EQ(0x80000013u, Request(h, 1, r, L"X"));

    // RefuseSubscribeName refuses only that exact name; other names still subscribe.
    SetKnobText(L"RefuseSubscribeName", L"Refused.Name");
    EXPECT_EQ(0u, t().subscribe(h, &r, &Recorder::OnMessage, L"Refused.Name"));
    EXPECT_NE(0u, t().subscribe(h, &r, &Recorder::OnMessage, L"Other.Name"));
    // RefuseSubscribeNth 2 refuses the second subscription after it is set. subscribe and
    // subscribeFilter count together, so N2 is refused while N1 and N3 succeed.
    SetKnob(L"RefuseSubscribeNth", 2);
    EXPECT_NE(0u, t().subscribe(h, &r, &Recorder::OnMessage, L"N1"));
    EXPECT_EQ(0u, t().subscribeFilter(h, &r, &Recorder::OnMessage, L"N2"));
    EXPECT_NE(0u, t().subscribe(h, &r, &Recorder::OnMessage, L"N3"));

    // GetHandleStatus forces the status and leaves the out-pointer null.
    SetKnob(L"GetHandleStatus", 0x80000015);
    void* none = nullptr;
    EXPECT_EQ(0x80000015u, t().getHandle(&none));
    EXPECT_EQ(nullptr, none);
    ClearKnobs();

    // A bare handle, since this test releases it directly and TearDown must not.
    void* doomed = lib.NewHandle();
    SetKnob(L"ReleaseStatus", 0x80000002);
    EXPECT_EQ(0x80000002u, t().release(doomed));
    EXPECT_EQ(kInvalidHandle, t().release(doomed));  // released all the same
}

// Fifty rounds each publish an event and a request with a 5 s timeout. The events must arrive in
// order, and each reply must carry "re:" plus its own number.
TEST_F(Bus, PublisherResponderAndSubscriberShareOneProcess)
{
    void* publisher = Open();
    void* responder = Open();
    void* subscriber = Open();
    Recorder requests, events, replies;
    requests.action = [&](const Seen& request) {
        // The temporary string lives until the end of the full expression, long enough because
        // publish copies on entry.
        Answer(responder, request, (L"re:" + request.payload).c_str());
    };
    ASSERT_NE(0u, t().subscribe(responder, &requests, &Recorder::OnMessage, L"App.Query"));
    ASSERT_NE(0u, t().subscribeFilter(subscriber, &events, &Recorder::OnMessage, L"App\\.Event\\..*"));

    constexpr int kRounds = 50;
    for (int i = 0; i < kRounds; ++i) {
        const std::wstring n = std::to_wstring(i);
        ASSERT_EQ(0u, Publish(publisher, (L"App.Event." + n).c_str(), n.c_str()));
        const Header header = NewHeader();
        // The request id equals the payload number, so each reply can be matched to its request.
        ASSERT_EQ(0u, t().request(publisher, i, &replies, &Recorder::OnReply, &header, L"App.Query", L"Pub",
                                  n.c_str(), 5000));
    }
    ASSERT_TRUE(replies.WaitForCount(kRounds));
    ASSERT_TRUE(lib.WaitIdle());
    const auto seenEvents = events.All();
    ASSERT_EQ(size_t(kRounds), seenEvents.size());
    for (int i = 0; i < kRounds; ++i)
        EXPECT_EQ(std::to_wstring(i), seenEvents[i].payload);  // in publishing order
    for (const Seen& reply : replies.All()) {
        EXPECT_EQ(0u, reply.status);
        EXPECT_EQ(L"re:" + std::to_wstring(reply.requestId), reply.payload);
    }
}

TEST_F(Bus, JournalsEveryCallWithItsStatusTokenAndCallbackResults)
{
    void* requester = Open();
    void* responder = Open();
    Recorder requests, replies;
    requests.action = [&](const Seen& request) { Answer(responder, request, L"{\"a\":1}"); };
    ASSERT_NE(0u, t().subscribe(responder, &requests, &Recorder::OnMessage, L"Svc.Journal"));
    // Reset comes after subscribe, so the subscription leaves no record.
    lib.Reset();  // starts the journal afresh
    ASSERT_EQ(0u, Request(requester, 3, replies, L"Svc.Journal", 1000));
    ASSERT_TRUE(replies.WaitForCount(1));
    ASSERT_TRUE(lib.WaitIdle());

    // Each record is written when its call returns, so nested calls come first. Only this
    // process's records count: other test programs may use the bus library meanwhile.
    std::vector<Standins::JournalEntry> records;
    for (auto& record : Standins::JournalRead(L"Ferrolink"))
        if (record.Number("pid") == static_cast<long long>(GetCurrentProcessId()))
            records.push_back(std::move(record));
    std::vector<std::wstring> ops;
    for (const auto& record : records)
        ops.push_back(record.Op());
    EXPECT_THAT(ops, ::testing::UnorderedElementsAre(L"BusRequest", L"MessageCallback", L"BusPublish",
                                                     L"ReplyCallback"));
    // Returns the first record with that op, or an empty JournalEntry if none exists, which then
    // fails the field checks.
    auto one = [&](const wchar_t* op) {
        for (const auto& record : records)
            if (record.Op() == op)
                return record;
        return Standins::JournalEntry{};
    };
    const auto request = one(L"BusRequest"), delivered = one(L"MessageCallback"), answer = one(L"BusPublish"),
               replied = one(L"ReplyCallback");
    // The token ties the request, its delivery and the answering publish together.
    const long long token = request.Number("token");
    EXPECT_NE(0, token);
    // Status is journaled as 0x followed by eight hex digits.
    EXPECT_EQ(L"0x00000000", request.Text("status"));
    EXPECT_EQ(L"{\"q\":1}", request.Text("payload"));
    EXPECT_EQ(216u, request.Text("header").size());  // 108 bytes as hex
    EXPECT_EQ(token, delivered.Number("token"));
    EXPECT_EQ(token, answer.Number("token"));
    // The answering publish records that it matched a waiting request.
    EXPECT_EQ(1, answer.Number("answered"));
    EXPECT_EQ(3, replied.Number("requestId"));
    EXPECT_EQ(0, replied.Number("answerStatus"));
    EXPECT_EQ(L"0x00000000", replied.Text("status"));
    EXPECT_EQ(L"{\"a\":1}", replied.Text("payload"));
}

// The sole holder of the library loads it, publishes and frees it, again and again, with a
// delivery running or queued when it lets go.
TEST(BusLifetime, SurvivesLoadPublishFreeTwentyTimes)
{
    const std::wstring path = LibraryPath();
    // The library must not already be loaded in this process, so that each FreeLibrary really
    // unloads it.
    ASSERT_EQ(nullptr, GetModuleHandleW(path.c_str()));
    for (int round = 0; round < 20; ++round) {
        HMODULE module = LoadLibraryW(path.c_str());
        ASSERT_NE(nullptr, module);
        const auto* table =
            ProcAs<Ferrolink::CreateObjectFn>(module, "CreateObject")(2001000);
        ASSERT_NE(nullptr, table);
        void* h = nullptr;
        ASSERT_EQ(0u, table->getHandle(&h));
        // r is declared inside the loop and outlives release, which the callbacks need because
        // they use it.
        Recorder r;
        // Each delivery sleeps 20 ms, so with three messages some delivery is still running or
        // queued when release is called.
        r.action = [](const Seen&) { Sleep(20); };
        ASSERT_NE(0u, table->subscribe(h, &r, &Recorder::OnMessage, L"Core.ParentalControls.State"));
        const Header header = NewHeader();
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(0u, table->publish(h, &header, L"Core.ParentalControls.State", L"Pexlo.dll", L"{}"));
        // Even rounds let one delivery finish, so release meets one mid-run. Odd rounds release
        // straight away with deliveries still queued.
        if (round % 2 == 0)
            r.WaitForCount(1);
        // release must stop and join the handle's thread before FreeLibrary removes the code that
        // thread runs.
        ASSERT_EQ(0u, table->release(h));
        ASSERT_TRUE(FreeLibrary(module));
        // Once freed, the module must be gone; nothing left running may keep it loaded.
        ASSERT_EQ(nullptr, GetModuleHandleW(path.c_str())) << "round " << round;
    }
}

}  // namespace
