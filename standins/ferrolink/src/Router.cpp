/*
 * Routes messages between handles of one process. Each handle owns a delivery thread fed by a
 * queue of subscription matches. One shared reply thread, started with the first handle and
 * retired with the last, runs reply callbacks and time-outs. Table calls check and change the maps
 * under m_lock, queue work and return; the threads pop work, drop the lock, run the callback, then
 * retake the lock and signal m_changed. Release, Unsubscribe and CancelRequests sleep on m_changed
 * until a callback they invalidate has finished, unless the caller is that callback's own thread.
 */
#include "Router.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "CallRecord.h"
#include "Knobs.h"
#include "ModuleThread.h"
#include "common/StandinsReset.h"

namespace Ferrolink {
namespace {

// Handles are numbers that look like no valid address; the router only ever looks them up.
constexpr uint64_t kHandleTag = 0xF100000000000000ull;

// The one router; Instance returns it, and the thread bodies reach it directly.
Router g_router;

// A time-out beyond the clock's range saturates: the request waits as long as it takes.
ULONGLONG DeadlineAfter(uint64_t timeoutMs)
{
    const ULONGLONG now = GetTickCount64();
    // Example: now 1000 and a time-out of 500 give 1500, while a time-out of ~0 exceeds ~0 - 1000
    // and yields ~0.
    return timeoutMs > ~0ull - now ? ~0ull : now + timeoutMs;
}

}  // namespace

// Holds m_lock exclusively for a scope. The worker loops call Unlock around a callback and Lock
// after it, and m_held keeps the destructor from releasing a lock it does not hold.
class Router::Guard {
public:
    explicit Guard(SRWLOCK& lock) : m_lock(lock) { AcquireSRWLockExclusive(&m_lock); }
    ~Guard()
    {
        if (m_held)
            ReleaseSRWLockExclusive(&m_lock);
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

    void Unlock()
    {
        ReleaseSRWLockExclusive(&m_lock);
        m_held = false;
    }
    void Lock()
    {
        AcquireSRWLockExclusive(&m_lock);
        m_held = true;
    }

private:
    SRWLOCK& m_lock;
    bool m_held = true;
};

Router& Router::Instance()
{
    return g_router;
}

// The version is stored before it is checked, so TestCounter reports it even when the table is
// refused; a non-zero CreateObjectNull knob refuses every version.
const FunctionTable* Router::CreateObject(uint32_t version, const FunctionTable* table)
{
    const Knobs knobs;
    CallRecord call("CreateObject", knobs.Journal());
    call.Number("version", version);
    {
        Guard guard(m_lock);
        m_createVersion = version;
    }
    const FunctionTable* given = nullptr;
    if (knobs.Dword(L"CreateObjectNull", 0) == 0 && version == kInterfaceVersion)
        given = table;
    call.Number("table", given != nullptr ? 1 : 0);
    return given;
}

uint32_t Router::Session()
{
    // Looked up once and cached, with a failed lookup cached as session 0; every shown caller
    // holds m_lock.
    if (!m_sessionKnown) {
        DWORD session = 0;
        m_session = ProcessIdToSessionId(GetCurrentProcessId(), &session) ? session : 0;
        m_sessionKnown = true;
    }
    return m_session;
}

std::shared_ptr<Router::HandleState> Router::FindHandle(void* handle) const
{
    // A handle is its id cast to a pointer; the caller must hold m_lock.
    const auto found = m_handles.find(reinterpret_cast<uint64_t>(handle));
    return found == m_handles.end() ? nullptr : found->second;
}

uint32_t Router::GetHandle(void** handle)
{
    const Knobs knobs;
    CallRecord call("BusGetHandle", knobs.Journal());
    if (handle == nullptr)
        return call.Status(kInvalidParameter);
    const DWORD forced = knobs.Dword(L"GetHandleStatus", 0);
    if (forced != 0)
        return call.Status(forced);

    // The state is built before the lock is taken. The reply worker starts lazily with the first
    // handle, and a failure to start it is reported as kNoMemory.
    auto state = std::make_shared<HandleState>();
    Guard guard(m_lock);
    if (!m_reply && !StartReplyWorker())
        return call.Status(kNoMemory);
    // Example: the first handle gets 0xF100000000000010, the counter 1 shifted left by four under
    // the tag, so the low four bits stay zero.
    state->id = kHandleTag | (++m_nextHandle << 4);
    // The thread owns this heap copy and with it a reference to the state; it is deleted here only
    // when no thread took it.
    auto* argument = new (std::nothrow) std::shared_ptr<HandleState>(state);
    if (argument == nullptr)
        return call.Status(kNoMemory);
    // The new thread blocks on m_lock, which is held here, until the handle is in m_handles.
    state->thread = ModuleThread::Start(&Router::DeliveryBody, argument, &state->threadId);
    if (state->thread == nullptr) {
        delete argument;
        return call.Status(kNoMemory);
    }
    m_handles.emplace(state->id, state);
    ++m_handlesEver;
    *handle = reinterpret_cast<void*>(state->id);
    call.Handle(*handle);
    return call.Status(kOk);
}

// The caller holds m_lock; m_reply is set only once the thread is running.
bool Router::StartReplyWorker()
{
    auto worker = std::make_shared<ReplyWorker>();
    auto* argument = new (std::nothrow) std::shared_ptr<ReplyWorker>(worker);
    if (argument == nullptr)
        return false;
    worker->thread = ModuleThread::Start(&Router::ReplyBody, argument, &worker->threadId);
    if (worker->thread == nullptr) {
        delete argument;
        return false;
    }
    m_reply = worker;
    return true;
}

// Runs in an order that leaves no work for the handle. It unregisters the handle and its
// subscriptions, stops its delivery thread with the queue emptied, drops its open requests and
// queued answers, and then waits out any reply callback of the handle that is already running.
uint32_t Router::Release(void* handle)
{
    const Knobs knobs;
    CallRecord call("BusRelease", knobs.Journal());
    call.Handle(handle);
    std::shared_ptr<HandleState> state;
    std::shared_ptr<ReplyWorker> retired;
    {
        Guard guard(m_lock);
        ++m_releaseCalls;
        state = FindHandle(handle);
        if (!state)
            return call.Status(kInvalidHandle);
        m_handles.erase(state->id);
        for (auto it = m_subscriptions.begin(); it != m_subscriptions.end();)
            it = it->second->handle == state->id ? m_subscriptions.erase(it) : std::next(it);
        // The delivery loop checks stopping before its queue, so nothing more is delivered; a
        // callback already running still finishes.
        state->stopping = true;
        state->queue.clear();
        WakeConditionVariable(&state->wake);

        // Open requests of the handle go silently, answers already queued for it too.
        for (auto it = m_pending.begin(); it != m_pending.end();)
            it = it->second.handle == state->id ? m_pending.erase(it) : std::next(it);
        if (const std::shared_ptr<ReplyWorker> reply = m_reply) {
            reply->queue.erase(std::remove_if(reply->queue.begin(), reply->queue.end(),
                                              [&](const Answer& a) { return a.request.handle == state->id; }),
                               reply->queue.end());
            const DWORD self = GetCurrentThreadId();
            WaitUntil([&] {
                // The reply thread itself may call Release from a callback, and waiting there on
                // its own callback would never end.
                return !reply->busy || reply->current.request.handle != state->id || reply->threadId == self;
            });
        }
        // Retiring moves m_reply out, so the next GetHandle starts a fresh reply thread; the
        // retired thread stops at its next loop turn.
        if (m_handles.empty() && m_reply) {
            retired = std::move(m_reply);
            retired->stopping = true;
            WakeConditionVariable(&retired->wake);
        }
    }
    // Join outside the lock; a thread that releases its own handle (or the last handle from
    // a reply callback) ends by itself once its callback returns.
    if (state->threadId != GetCurrentThreadId())
        WaitForSingleObject(state->thread, INFINITE);
    if (retired && retired->threadId != GetCurrentThreadId())
        WaitForSingleObject(retired->thread, INFINITE);
    // The ReleaseStatus knob can force the status, but the handle is gone either way.
    return call.Status(knobs.Dword(L"ReleaseStatus", kOk));
}

// A plain subscription compares the whole name exactly, and a filter must likewise match the whole
// name, not just part of it.
bool Router::Matches(const Subscription& subscription, const std::wstring& name) const
{
    if (!subscription.filter)
        return subscription.text == name;
    try {
        return boost::regex_match(name, subscription.pattern);
    } catch (const std::runtime_error&) {
        return false;  // the matcher gave up on a match too complex to finish
    }
}

// The caller holds m_lock. Subscriptions are visited in id order, so a handle receives deliveries
// in subscription order. The at() call finds each handle because Release erases a handle's
// subscriptions along with it. Returns the number queued, 0 when nothing matches.
size_t Router::QueueDeliveries(const std::shared_ptr<const MessageCopy>& message, const Knobs& knobs)
{
    const DWORD delayMs = knobs.Dword(L"DeliveryDelayMs", 0);
    const bool journal = knobs.Journal();
    size_t count = 0;
    for (const auto& entry : m_subscriptions) {
        const auto& subscription = entry.second;
        if (!Matches(*subscription, message->name))
            continue;
        const auto& state = m_handles.at(subscription->handle);
        // Delay and journal are fixed here from the knobs this call read, not from those in force
        // when the delivery runs.
        state->queue.push_back({subscription, message, delayMs, journal});
        WakeConditionVariable(&state->wake);
        ++count;
    }
    return count;
}

// Checks the handle under the lock and the parameters and one-shot knob outside it, then copies
// and routes the message after taking the lock again.
uint32_t Router::Publish(const char* op, void* handle, const Header* header, const wchar_t* name,
                         const wchar_t* source, const wchar_t* payload)
{
    const Knobs knobs;
    CallRecord call(op, knobs.Journal());
    call.Handle(handle).HeaderHex(header).Text("name", name).Text("source", source).Text("payload", payload);
    {
        Guard guard(m_lock);
        if (!FindHandle(handle))
            return call.Status(kInvalidHandle);
    }
    if (header == nullptr || name == nullptr || source == nullptr || payload == nullptr)
        return call.Status(kInvalidParameter);
    DWORD forced = 0;
    if (knobs.TakeOneShot(L"FailNextPublish", &forced))
        return call.Status(forced);

    Guard guard(m_lock);
    auto message = MessageCopy::From(header, name, source, payload, Session());
    // A message without the reply flag fans out to every matching subscription.
    if ((message->header.flags & kFlagReply) == 0) {
        call.Number("deliveries", QueueDeliveries(message, knobs));
        return call.Status(kOk);
    }
    // An answer: it goes to the requester only. Unknown or late tokens are dropped.
    call.Number("token", message->header.replyId);
    const auto found = m_pending.find(message->header.replyId);
    // Example: an answer with replyId 7 queues an Answer for pending token 7 and removes that
    // token, so a second answer with 7 finds nothing. With no reply worker, the answer is not
    // queued and the request stays pending.
    const bool answered = found != m_pending.end() && m_reply;
    if (answered) {
        m_reply->queue.push_back({found->first, found->second, message, kOk, knobs.Journal()});
        m_pending.erase(found);
        WakeConditionVariable(&m_reply->wake);
    }
    call.Number("answered", answered ? 1 : 0);
    return call.Status(kOk);
}

uint32_t Router::Request(const char* op, void* handle, uint64_t requestId, void* context, ReplyCallback callback,
                         const Header* header, const wchar_t* name, const wchar_t* source, const wchar_t* payload,
                         uint64_t timeoutMs)
{
    const Knobs knobs;
    CallRecord call(op, knobs.Journal());
    call.Handle(handle).Number("requestId", requestId).Number("timeoutMs", timeoutMs).HeaderHex(header);
    call.Text("name", name).Text("source", source).Text("payload", payload);
    std::shared_ptr<HandleState> state;
    {
        Guard guard(m_lock);
        state = FindHandle(handle);
        if (!state)
            return call.Status(kInvalidHandle);
    }
    if (callback == nullptr || header == nullptr || name == nullptr || source == nullptr || payload == nullptr)
        return call.Status(kInvalidParameter);
    DWORD forced = 0;
    if (knobs.TakeOneShot(L"FailNextRequest", &forced))
        return call.Status(forced);
    // Whether a request nobody listens to fails at once or waits for its time-out is this
    // library's choice: at once by default, switchable for tests.
    const bool fastFail = knobs.Dword(L"NoSubscriberFastFail", 1) != 0;

    Guard guard(m_lock);
    // The handle may have been released while the lock was down; this check catches that before a
    // request is registered.
    if (m_handles.count(state->id) == 0)
        return call.Status(kInvalidHandle);
    auto message = MessageCopy::From(header, name, source, payload, Session());
    const bool anyone = std::any_of(m_subscriptions.begin(), m_subscriptions.end(),
                                    [&](const auto& entry) { return Matches(*entry.second, message->name); });
    if (!anyone && fastFail)
        return call.Status(kNoSubscribers);

    // Tokens start at 1, so 0 never names a request.
    const uint64_t token = ++m_nextToken;
    message->header.replyId = token;
    // The copy carries the token without the reply flag, so subscribers see a request; publishing
    // with that replyId and the flag set answers it.
    message->header.flags &= ~kFlagReply;
    // A time-out of 0 means no deadline, and the request then waits until it is answered or
    // cancelled, or its handle is released.
    const ULONGLONG deadline = timeoutMs == 0 ? 0 : DeadlineAfter(timeoutMs);
    m_pending[token] = Pending{state->id, requestId, context, callback, deadline};
    call.Number("token", token).Number("deliveries", QueueDeliveries(message, knobs));
    // Waking the reply thread makes it recompute its sleep, which may be INFINITE or longer than
    // this new deadline.
    if (deadline != 0 && m_reply)
        WakeConditionVariable(&m_reply->wake);
    return call.Status(kOk);
}

// Returns the new subscription id, starting at 1, or 0 for any failure, an unknown handle
// included. The pattern is compiled before the lock is taken, and the handle is looked up again
// after.
uint32_t Router::Subscribe(const char* op, void* handle, void* context, MessageCallback callback, const wchar_t* text,
                           bool filter)
{
    const Knobs knobs;
    CallRecord call(op, knobs.Journal());
    call.Handle(handle).Text("name", text);
    {
        Guard guard(m_lock);
        if (!FindHandle(handle))
            return call.Status(0);
    }
    if (callback == nullptr || text == nullptr)
        return call.Status(0);
    const std::wstring refused = knobs.String(L"RefuseSubscribeName");
    if (!refused.empty() && refused == text)
        return call.Status(0);
    if (knobs.CountDown(L"RefuseSubscribeNth"))
        return call.Status(0);

    auto subscription = std::make_shared<Subscription>();
    subscription->context = context;
    subscription->callback = callback;
    subscription->text = text;
    subscription->filter = filter;
    if (filter) {
        try {
            // Filters use ECMAScript syntax; an invalid pattern throws, and the subscription is
            // refused.
            subscription->pattern.assign(subscription->text, boost::regex_constants::ECMAScript);
        } catch (const boost::regex_error&) {
            return call.Status(0);
        }
    }
    Guard guard(m_lock);
    const auto state = FindHandle(handle);
    if (!state)
        return call.Status(0);
    subscription->handle = state->id;
    subscription->id = ++m_nextSubscription;
    m_subscriptions.emplace(subscription->id, subscription);
    return call.Status(subscription->id);
}

uint32_t Router::Unsubscribe(void* handle, uint32_t id)
{
    CallRecord call("BusUnsubscribe", Knobs().Journal());
    call.Handle(handle).Number("id", id);
    Guard guard(m_lock);
    const auto state = FindHandle(handle);
    if (!state)
        return call.Status(kInvalidHandle);
    const auto found = m_subscriptions.find(id);
    if (found == m_subscriptions.end() || found->second->handle != state->id)
        return call.Status(kNotFound);
    m_subscriptions.erase(found);
    // Deliveries already queued for this subscription are dropped, so its callback never starts
    // after this returns.
    state->queue.erase(std::remove_if(state->queue.begin(), state->queue.end(),
                                      [&](const Delivery& d) { return d.subscription->id == id; }),
                       state->queue.end());
    // Unless we are that callback, the caller may destroy its context once we return.
    const DWORD self = GetCurrentThreadId();
    WaitUntil([&] { return !state->busy || state->current.subscription->id != id || state->threadId == self; });
    return call.Status(kOk);
}

// Requests match on both the handle and the callback pointer, so the handle's requests with other
// callbacks stay. Open requests leave m_pending, queued answers leave the reply queue, and a
// running matching callback is waited out.
uint32_t Router::CancelRequests(void* handle, ReplyCallback callback)
{
    CallRecord call("BusCancelRequests", Knobs().Journal());
    call.Handle(handle).Number("callback", reinterpret_cast<uintptr_t>(callback));
    Guard guard(m_lock);
    ++m_cancelCalls;
    const auto state = FindHandle(handle);
    if (!state)
        return call.Status(kInvalidHandle);
    if (callback == nullptr)
        return call.Status(kInvalidParameter);
    const auto mine = [&](const Pending& p) { return p.handle == state->id && p.callback == callback; };
    size_t dropped = 0;
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (!mine(it->second)) {
            ++it;
            continue;
        }
        it = m_pending.erase(it);
        ++dropped;
    }
    call.Number("dropped", dropped);
    const std::shared_ptr<ReplyWorker> reply = m_reply;
    if (!reply)
        return call.Status(kOk);
    reply->queue.erase(std::remove_if(reply->queue.begin(), reply->queue.end(),
                                      [&](const Answer& a) { return mine(a.request); }),
                       reply->queue.end());
    const DWORD self = GetCurrentThreadId();
    WaitUntil([&] { return !reply->busy || !mine(reply->current.request) || reply->threadId == self; });
    return call.Status(kOk);
}

// Adopts the heap shared_ptr made by GetHandle, which keeps the state alive for the whole loop
// even after Release has erased it from m_handles.
void Router::DeliveryBody(void* argument)
{
    std::unique_ptr<std::shared_ptr<HandleState>> state(static_cast<std::shared_ptr<HandleState>*>(argument));
    g_router.DeliveryLoop(**state);
}

void Router::DeliveryLoop(HandleState& handle)
{
    Guard guard(m_lock);
    for (;;) {
        // The wait releases m_lock while asleep and holds it again on waking.
        while (!handle.stopping && handle.queue.empty())
            SleepConditionVariableSRW(&handle.wake, &m_lock, INFINITE, 0);
        // Stopping wins over queued work, and Release empties the queue as well.
        if (handle.stopping)
            break;
        // current and busy let Unsubscribe and Release see whose callback runs while the lock is
        // down.
        handle.current = std::move(handle.queue.front());
        handle.queue.pop_front();
        handle.busy = true;
        guard.Unlock();
        Deliver(handle.current);
        guard.Lock();
        handle.busy = false;
        handle.current = Delivery{};
        // Wakes every WaitUntil and TestWaitIdle caller to recheck its condition.
        WakeAllConditionVariable(&m_changed);
    }
    WakeAllConditionVariable(&m_changed);
}

void Router::Deliver(const Delivery& delivery)
{
    // The delay runs on this delivery thread without the lock, so it holds back only this handle's
    // later deliveries.
    if (delivery.delayMs != 0)
        Sleep(delivery.delayMs);
    const MessageCopy& m = *delivery.message;
    const Subscription& s = *delivery.subscription;
    CallRecord call("MessageCallback", delivery.journal);
    call.Handle(reinterpret_cast<void*>(s.handle)).Number("subscription", s.id).Number("token", m.header.replyId);
    call.Text("name", m.name.c_str());
    call.Status(s.callback(s.context, &m.header, m.name.c_str(), m.source.c_str(), m.payload.c_str()));
}

void Router::ReplyBody(void* argument)
{
    std::unique_ptr<std::shared_ptr<ReplyWorker>> worker(static_cast<std::shared_ptr<ReplyWorker>*>(argument));
    g_router.ReplyLoop(**worker);
}

// Each turn first turns expired requests into queued answers, then runs one answer or sleeps until
// woken or until the nearest deadline.
void Router::ReplyLoop(ReplyWorker& worker)
{
    Guard guard(m_lock);
    for (;;) {
        CollectTimeouts(worker);
        if (worker.stopping)
            break;
        if (worker.queue.empty()) {
            // Loops back after waking or timing out, to collect expired requests before looking at
            // the queue.
            SleepConditionVariableSRW(&worker.wake, &m_lock, NextTimeoutWait(), 0);
            continue;
        }
        worker.current = std::move(worker.queue.front());
        worker.queue.pop_front();
        worker.busy = true;
        guard.Unlock();
        RunAnswer(worker.current);
        guard.Lock();
        worker.busy = false;
        worker.current = Answer{};
        WakeAllConditionVariable(&m_changed);
    }
    WakeAllConditionVariable(&m_changed);
}

void Router::CollectTimeouts(ReplyWorker& worker)
{
    // Only the current reply thread turns expired requests into answers; a retired one on its way
    // out leaves them alone.
    if (m_reply.get() != &worker)
        return;
    const ULONGLONG now = GetTickCount64();
    std::optional<bool> journal;  // looked up only when a request has timed out
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        // A deadline of 0 means none, and a deadline equal to now counts as expired.
        if (it->second.deadline == 0 || it->second.deadline > now) {
            ++it;
            continue;
        }
        if (!journal)
            journal = Knobs().Journal();
        // The answer carries an empty message and kTimeout. The request is removed, so a later
        // answer finds no token.
        worker.queue.push_back({it->first, it->second, MessageCopy::Empty(Session()), kTimeout, *journal});
        it = m_pending.erase(it);
    }
}

DWORD Router::NextTimeoutWait() const
{
    ULONGLONG next = 0;
    for (const auto& entry : m_pending)
        if (entry.second.deadline != 0 && (next == 0 || entry.second.deadline < next))
            next = entry.second.deadline;
    if (next == 0)
        return INFINITE;
    const ULONGLONG now = GetTickCount64();
    // Example: a nearest deadline of 5000 and now at 3200 give a wait of 1800 ms, and a passed
    // deadline gives 0; the cap keeps the wait below INFINITE.
    return next <= now ? 0 : static_cast<DWORD>(std::min<ULONGLONG>(next - now, 0x7FFFFFFF));
}

// Runs without the lock; the answer status is kOk for a published answer and kTimeout for an
// expired request.
void Router::RunAnswer(const Answer& answer)
{
    const MessageCopy& m = *answer.message;
    CallRecord call("ReplyCallback", answer.journal);
    call.Handle(reinterpret_cast<void*>(answer.request.handle)).Number("requestId", answer.request.requestId);
    call.Number("token", answer.token).Number("answerStatus", answer.status).Text("payload", m.payload.c_str());
    call.Status(answer.request.callback(answer.request.context, answer.request.requestId, &m.header, m.name.c_str(),
                                        m.source.c_str(), m.payload.c_str(), answer.status));
}

// The caller holds m_lock. Idle means no handle and no reply thread is running a callback or has
// work queued.
bool Router::Idle() const
{
    for (const auto& entry : m_handles)
        if (entry.second->busy || !entry.second->queue.empty())
            return false;
    return !m_reply || (!m_reply->busy && m_reply->queue.empty());
}

// Calls StandinsReset for this component and zeroes the four counters; handles, subscriptions and
// pending requests are left as they are.
void Router::TestReset()
{
    StandinsReset(L"Ferrolink");
    Guard guard(m_lock);
    m_handlesEver = 0;
    m_releaseCalls = 0;
    m_cancelCalls = 0;
    m_createVersion = 0;
}

int Router::TestWaitIdle(uint32_t milliseconds)
{
    // Returns 1 once idle and 0 if the deadline passes first. m_changed wakes it after each
    // callback, and each wait is bounded by the time left.
    const ULONGLONG deadline = GetTickCount64() + milliseconds;
    Guard guard(m_lock);
    while (!Idle()) {
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline)
            return 0;
        SleepConditionVariableSRW(&m_changed, &m_lock, static_cast<DWORD>(deadline - now), 0);
    }
    return 1;
}

uint64_t Router::TestCounter(const char* name)
{
    // A null or unknown name gives ~0.
    if (name == nullptr)
        return ~0ull;
    Guard guard(m_lock);
    const std::string which = name;
    if (which == "handles_open")
        return m_handles.size();
    if (which == "handles_ever")
        return m_handlesEver;
    if (which == "release_calls")
        return m_releaseCalls;
    if (which == "cancel_calls")
        return m_cancelCalls;
    if (which == "create_version")
        return m_createVersion;
    if (which == "subscriptions")
        return m_subscriptions.size();
    if (which == "pending_requests")
        return m_pending.size();
    return ~0ull;
}

}  // namespace Ferrolink
