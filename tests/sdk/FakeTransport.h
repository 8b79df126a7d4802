#pragma once

// A transport that records what the bus client asks of it and lets a test play the bus:
// answer requests through the reply binding and deliver messages through handler contexts.
#include <memory>
#include <string>
#include <vector>

#include "MessageBusShim.h"
#include "MessageBus.h"
#include "wrappers/ProcessAPI.h"

namespace SdkTest {

struct SentMessage {
    std::shared_ptr<Halden::Message> message;
    uint32_t flags = 0;     // as they were at the call
    uint64_t replyId = 0;
    bool ex = false;
};

struct SentRequest {
    std::shared_ptr<Halden::Message> message;
    uint64_t id = 0;
    void* context = nullptr;
    uint64_t timeoutMs = 0;
    bool ex = false;
};

class FakeTransport : public Halden::MessageBusShim {
public:
    // Events in call order ("publish", "subscribe:<name>", "unsubscribe:<id>", "cancel",
    // "destroyed"); shared so that a test can read it after the transport is gone.
    explicit FakeTransport(std::shared_ptr<std::vector<std::string>> events = nullptr);
    ~FakeTransport() override;

    DWORD publish(const std::shared_ptr<Halden::Message>& message, bool ex) override;
    DWORD request(const std::shared_ptr<Halden::Message>& message, uint64_t requestId, void* replyContext,
                  uint64_t timeoutMs, bool ex) override;
    DWORD cancelRequests() override;
    DWORD subscribe(const std::wstring& name, void* context) override;
    DWORD subscribeFilter(const std::wstring& nameRegex, void* context) override;
    DWORD unsubscribe(DWORD id) override;

    // Plays the bus.
    DWORD Answer(const SentRequest& request, const std::shared_ptr<Halden::Message>& message, DWORD status);
    DWORD Deliver(void* context, const std::shared_ptr<Halden::Message>& message);

    std::vector<DWORD> publishResults;   // consumed in order; 0 once empty
    std::vector<DWORD> requestResults;   // likewise
    std::vector<DWORD> subscribeResults; // likewise; when empty, ids count from 100

    std::vector<SentMessage> published;
    std::vector<SentRequest> requests;
    std::vector<std::pair<std::wstring, void*>> subscriptions;  // name or pattern, context
    std::vector<DWORD> unsubscribed;
    int cancelCalls = 0;
    std::shared_ptr<std::vector<std::string>> events;

private:
    static DWORD Next(std::vector<DWORD>& results, DWORD fallback);
    DWORD m_nextId = 100;
};

// A process whose session is fixed by the test; 0 makes the session query fail.
class FakeProcess : public Halden::ProcessAPI {
public:
    explicit FakeProcess(DWORD session) : m_session(session) {}
    DWORD getCurrentProcessId() override { return 4242; }
    BOOL processIdToSessionId(DWORD, DWORD* session) override
    {
        if (m_session == 0)
            return FALSE;
        *session = m_session;
        return TRUE;
    }

private:
    DWORD m_session;
};

}  // namespace SdkTest
