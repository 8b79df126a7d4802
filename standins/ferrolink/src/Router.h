#pragma once

#include <windows.h>

#include <boost/regex.hpp>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "FerrolinkAbi.h"
#include "Knobs.h"
#include "MessageCopy.h"

namespace Ferrolink {

// The process's bus: handles, subscriptions, pending requests and the threads that deliver.
// One lock guards all of it; callbacks always run on the router's own threads with the lock
// released, never inside a caller's table call.
class Router {
public:
    static Router& Instance();

    const FunctionTable* CreateObject(uint32_t version, const FunctionTable* table);
    uint32_t GetHandle(void** handle);
    uint32_t Release(void* handle);
    uint32_t Publish(const char* op, void* handle, const Header* header, const wchar_t* name, const wchar_t* source,
                     const wchar_t* payload);
    uint32_t Request(const char* op, void* handle, uint64_t requestId, void* context, ReplyCallback callback,
                     const Header* header, const wchar_t* name, const wchar_t* source, const wchar_t* payload,
                     uint64_t timeoutMs);
    uint32_t Subscribe(const char* op, void* handle, void* context, MessageCallback callback, const wchar_t* text,
                       bool filter);
    uint32_t Unsubscribe(void* handle, uint32_t id);
    uint32_t CancelRequests(void* handle, ReplyCallback callback);

    void TestReset();
    int TestWaitIdle(uint32_t milliseconds);
    uint64_t TestCounter(const char* name);

    Router() = default;
    Router(const Router&) = delete;
    Router& operator=(const Router&) = delete;

private:
    struct Subscription {
        uint32_t id = 0;
        uint64_t handle = 0;
        void* context = nullptr;
        MessageCallback callback = nullptr;
        std::wstring text;
        bool filter = false;
        boost::wregex pattern;  // matches without recursing per character
    };

    // The knobs that shape a delivery are those of the call that queued it.
    struct Delivery {
        std::shared_ptr<const Subscription> subscription;
        std::shared_ptr<const MessageCopy> message;
        DWORD delayMs = 0;
        bool journal = true;
    };

    struct Pending {
        uint64_t handle = 0;
        uint64_t requestId = 0;
        void* context = nullptr;
        ReplyCallback callback = nullptr;
        ULONGLONG deadline = 0;  // 0: no time-out
    };

    struct Answer {
        uint64_t token = 0;
        Pending request;
        std::shared_ptr<const MessageCopy> message;
        uint32_t status = 0;
        bool journal = true;
    };

    // A worker thread and its queue. Released handles and a retired reply thread keep theirs
    // until the thread has ended.
    template <typename Item>
    struct Worker {
        std::deque<Item> queue;
        CONDITION_VARIABLE wake = CONDITION_VARIABLE_INIT;
        bool stopping = false;
        bool busy = false;
        Item current{};
        DWORD threadId = 0;
        HANDLE thread = nullptr;
        ~Worker()
        {
            if (thread != nullptr)
                CloseHandle(thread);
        }
    };

    struct HandleState : Worker<Delivery> {
        uint64_t id = 0;
    };
    using ReplyWorker = Worker<Answer>;

    class Guard;

    static void DeliveryBody(void* argument);
    static void ReplyBody(void* argument);
    void DeliveryLoop(HandleState& handle);
    void ReplyLoop(ReplyWorker& worker);
    void Deliver(const Delivery& delivery);
    void RunAnswer(const Answer& answer);
    void CollectTimeouts(ReplyWorker& worker);
    DWORD NextTimeoutWait() const;
    bool StartReplyWorker();
    std::shared_ptr<HandleState> FindHandle(void* handle) const;
    bool Matches(const Subscription& subscription, const std::wstring& name) const;
    size_t QueueDeliveries(const std::shared_ptr<const MessageCopy>& message, const Knobs& knobs);
    bool Idle() const;
    // Waits on the router's lock (released meanwhile) until a callback or thread has ended
    // and the condition holds.
    template <typename Condition>
    void WaitUntil(Condition done)
    {
        while (!done())
            SleepConditionVariableSRW(&m_changed, &m_lock, INFINITE, 0);
    }
    uint32_t Session();

    SRWLOCK m_lock = SRWLOCK_INIT;
    CONDITION_VARIABLE m_changed = CONDITION_VARIABLE_INIT;  // a callback ended or a thread stopped

    std::map<uint64_t, std::shared_ptr<HandleState>> m_handles;
    std::map<uint32_t, std::shared_ptr<const Subscription>> m_subscriptions;  // by id: delivery order
    std::map<uint64_t, Pending> m_pending;                                    // by bus token
    std::shared_ptr<ReplyWorker> m_reply;

    uint64_t m_nextHandle = 0;
    uint32_t m_nextSubscription = 0;
    uint64_t m_nextToken = 0;
    bool m_sessionKnown = false;
    uint32_t m_session = 0;

    uint64_t m_handlesEver = 0;
    uint64_t m_releaseCalls = 0;
    uint64_t m_cancelCalls = 0;
    uint64_t m_createVersion = 0;
};

}  // namespace Ferrolink
