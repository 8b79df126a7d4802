// The bus client over the real bus library stand-in under Wine: finding and binding the
// library, traffic between handles, time-outs, repeated load and free, and the loader's
// refusals (version block list, missing export). Process-wide state (the expanded search
// folders, the loaded library) is tested one scenario per child process where it matters.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "CObfuscatedRegKey.h"
#include "LogCapture.h"
#include "MessageBusClient.h"
#include "MessageBusLib.h"
#include "MessageBusShimImpl.h"
#include "SdkScenarios.h"
#include "dll/ModuleException.h"
#include "dll/SharedLibrary.h"
#include "message/ModuleStatus.h"
#include "support/ChildProcess.h"
#include "support/Deadline.h"

using namespace Halden;
using namespace SdkTest;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using std::chrono::milliseconds;

namespace {

// Registry key that holds the framework's "Install Dir". InstallDirValue saves this value and puts
// it back after each test that changes it.
constexpr wchar_t kRavhubKey[] = L"SOFTWARE\\BREVANT\\RAVHUB";
// Registry key whose values change how the test bus library behaves: refused names, failing
// statuses, a null table, journaling. The fixture clears it before and after each test.
constexpr wchar_t kKnobsKey[] = L"SOFTWARE\\PexloStandins\\Ferrolink\\Knobs";

// The running executable's folder: the module path cut at its last backslash, so the result has no
// trailing separator.
std::wstring ExeFolder()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    return folder.substr(0, folder.find_last_of(L'\\'));
}

std::wstring BusLibraryBesideExe()
{
    return ExeFolder() + L"\\Ferrolink.dll";
}

// GetModuleHandleW only finds a module already mapped in this process and adds no reference, so
// checking never keeps the library loaded.
bool Loaded(const std::wstring& path)
{
    return GetModuleHandleW(path.c_str()) != nullptr;
}

void SetKnob(const wchar_t* name, DWORD value)
{
    // RegSetKeyValueW creates the key if needed, so a knob can be set after ClearKnobs removed the
    // whole key.
    RegSetKeyValueW(HKEY_LOCAL_MACHINE, kKnobsKey, name, REG_DWORD, &value, sizeof(value));
}

void SetKnobText(const wchar_t* name, const wchar_t* text)
{
    // The size in bytes includes the terminating null character.
    RegSetKeyValueW(HKEY_LOCAL_MACHINE, kKnobsKey, name, REG_SZ, text,
                    static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
}

void ClearKnobs()
{
    // Removes the key with all its values, so no knob from one test reaches the next.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kKnobsKey);
}

// The stand-in's test exports, from the copy this process has loaded.
bool BusIdle()
{
    // With the library not loaded, no delivery can be in flight, so the bus counts as idle.
    HMODULE module = GetModuleHandleW(BusLibraryBesideExe().c_str());
    if (module == nullptr)
        return true;
    const auto waitIdle = reinterpret_cast<int (*)(uint32_t)>(
        reinterpret_cast<void*>(GetProcAddress(module, "FlTestWaitIdle")));
    // Only a result of 1 counts as idle. Tests call this before counting inbox contents, so
    // deliveries still running are not missed.
    return waitIdle(10000) == 1;
}

// Reads a named counter kept by the loaded library. Callers only use it while a client or their
// own reference keeps the library loaded.
uint64_t BusCounter(const char* name)
{
    HMODULE module = GetModuleHandleW(BusLibraryBesideExe().c_str());
    const auto counter = reinterpret_cast<uint64_t (*)(const char*)>(
        reinterpret_cast<void*>(GetProcAddress(module, "FlTestCounter")));
    return counter(name);
}

// Keeps the framework's "Install Dir" as it was found and puts it back.
class InstallDirValue {
public:
    // Records whether the value existed and its text. If the value was absent, the destructor
    // removes it rather than writing back an empty string.
    InstallDirValue()
    {
        wchar_t text[MAX_PATH] = {};
        // RegGetValueW takes the buffer size in bytes, not characters.
        DWORD size = sizeof(text);
        m_had = RegGetValueW(HKEY_LOCAL_MACHINE, kRavhubKey, L"Install Dir", RRF_RT_REG_SZ, nullptr, text, &size) ==
                ERROR_SUCCESS;
        m_value = text;
    }
    ~InstallDirValue()
    {
        if (m_had)
            Set(m_value);
        else
            Remove();
    }
    static void Set(const std::wstring& folder)
    {
        RegSetKeyValueW(HKEY_LOCAL_MACHINE, kRavhubKey, L"Install Dir", REG_SZ, folder.c_str(),
                        static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
    }
    static void Remove()
    {
        HKEY key = nullptr;
        // Opens with KEY_SET_VALUE only. If the key itself is absent, there is nothing to remove.
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRavhubKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
            RegDeleteValueW(key, L"Install Dir");
            RegCloseKey(key);
        }
    }

private:
    bool m_had = false;
    std::wstring m_value;
};

// A folder of its own under the temporary folder, removed with what it holds.
class ScratchFolder {
public:
    // The process id suffix keeps processes running at the same time from sharing a folder.
    explicit ScratchFolder(const wchar_t* name)
    {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        m_path = std::wstring(temp) + name + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(m_path.c_str(), nullptr);
    }
    ~ScratchFolder()
    {
        // Deletes each file directly inside the folder. The "." and ".." entries simply fail to
        // delete, and RemoveDirectoryW then succeeds only on an empty folder.
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((m_path + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                DeleteFileW((m_path + L"\\" + found.cFileName).c_str());
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        RemoveDirectoryW(m_path.c_str());
    }
    const std::wstring& path() const { return m_path; }
    std::wstring Copy(const std::wstring& from, const wchar_t* name) const
    {
        const std::wstring to = m_path + L"\\" + name;
        // FALSE lets the copy overwrite a file of the same name.
        CopyFileW(from.c_str(), to.c_str(), FALSE);
        return to;
    }

private:
    std::wstring m_path;
};

// A one-slot mailbox for messages that bus threads hand to the test.
class Inbox {
public:
    // Returns 0 so it can serve directly as a handler's status.
    DWORD Put(std::shared_ptr<Message> message)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_messages.push_back(std::move(message));
        }
        // Notifies after the lock is released, so woken waiters don't block straight away on the
        // mutex.
        m_changed.notify_all();
        return 0;
    }
    bool WaitFor(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate also counts messages that arrived before the wait began. The result is
        // false if fewer than count messages have arrived after 10 seconds.
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_messages.size() >= count; });
    }
    std::vector<std::shared_ptr<Message>> All()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Returns a copy, so the caller can iterate while bus threads keep appending.
        return m_messages;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::shared_ptr<Message>> m_messages;
};

MessageHandler Into(Inbox& inbox)
{
    // Captures the inbox by reference, so the inbox must outlive every subscription that uses this
    // handler.
    return [&inbox](std::shared_ptr<Message> message) { return inbox.Put(std::move(message)); };
}

// Answers each request by publishing a reply built from the request's header.
MessageHandler Responder(MessageBus& bus, const wchar_t* payload)
{
    return [&bus, payload](std::shared_ptr<Message> request) {
        auto answer = Message::create(request->getName(), L"Responder", payload);
        // Copies the request's header into the answer, and the reply flag is then set. Published
        // that way, the requester receives it as its answer, as the request test checks.
        answer->getHeader()->assign(request->getHeader());
        answer->getHeader()->setFlag(MESSAGE_FLAG_REPLY);
        return bus.publish(answer);
    };
}

class BusEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Also cleared on entry, so a run that stopped mid-test leaves no knob behind.
        ClearKnobs();
        TakeLogs();
    }
    void TearDown() override { ClearKnobs(); }
};

TEST_F(BusEndToEnd, GetInstanceBindsTheLibraryBesideTheExecutable)
{
    // With no install folder value, the only copy the client can bind is the one beside the
    // executable.
    InstallDirValue keep;
    InstallDirValue::Remove();
    {
        // getInstance loads the library and opens one handle. Leaving the scope releases the
        // handle and frees the library, as the check after the block shows.
        std::unique_ptr<MessageBus> bus = MessageBusClient::getInstance();
        ASSERT_NE(nullptr, bus);
        EXPECT_TRUE(Loaded(BusLibraryBesideExe()));
        EXPECT_EQ(1u, BusCounter("handles_open"));
        // The version the client asked for, the same number the host-handle test passes to
        // CreateObject itself.
        EXPECT_EQ(2001000u, BusCounter("create_version"));
    }
    EXPECT_FALSE(Loaded(BusLibraryBesideExe()));
    const auto lines = TakeLogLines();
    EXPECT_THAT(lines, Contains(HasSubstr("1:PerfTimer:PerfTimer::stop:Q12ZPerfTimer|MessageBusLib::MessageBusLib|")));
}

TEST_F(BusEndToEnd, PublishesReachSubscribersOfOtherHandles)
{
    // Two clients in one process, each with its own handle. A message published on one reaches
    // subscribers on the other.
    auto publisher = MessageBusClient::getInstance();
    auto subscriber = MessageBusClient::getInstance();
    ASSERT_TRUE(publisher && subscriber);
    Inbox exact, pattern, sessions;
    ASSERT_EQ(0u, subscriber->subscribe(L"Core.ParentalControls.State", Into(exact)));
    ASSERT_EQ(0u, subscriber->subscribeFilter(L"Core\\.ParentalControls\\..*", L"all", Into(pattern)));
    ASSERT_EQ(0u, subscriber->subscribeSession(L"Core.ParentalControls.State", L"own", Into(sessions)));
    // The bus refuses a name: the client says so and keeps no record.
    SetKnobText(L"RefuseSubscribeName", L"Refused.Name");
    EXPECT_EQ(MODULE_STATUS_UNSUCCESSFUL, subscriber->subscribe(L"Refused.Name", Into(exact)));
    // A pattern that is not a valid regular expression is refused as an invalid parameter.
    EXPECT_EQ(MODULE_STATUS_INVALID_PARAMETER, subscriber->subscribeFilter(L"(", L"bad", Into(pattern)));

    // The first message matches all three subscriptions, the second only the pattern, so the
    // pattern inbox ends with two messages and the others with one each.
    ASSERT_EQ(0u, publisher->publish(Message::create(L"Core.ParentalControls.State", L"GVS", L"{\"state\":\"on\"}")));
    ASSERT_EQ(0u, publisher->publish(Message::create(L"Core.ParentalControls.Other", L"", L"{}")));
    // Waiting for both pattern deliveries and then for the bus to go idle ensures the exact and
    // session inboxes hold all they will get.
    ASSERT_TRUE(pattern.WaitFor(2));
    ASSERT_TRUE(BusIdle());
    ASSERT_EQ(1u, exact.All().size());
    const auto state = exact.All()[0];
    EXPECT_EQ(L"GVS", state->getSource());
    EXPECT_EQ(L"{\"state\":\"on\"}", state->getPayload());
    EXPECT_EQ(202u, state->getHeader()->getTotalSize());
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    EXPECT_EQ(session, state->getHeader()->getExtension(2)->sessionId);  // stamped by the bus
    EXPECT_EQ(1u, sessions.All().size());
    EXPECT_EQ(L"SdkBusEndToEndTests.exe", pattern.All()[1]->getSource());  // empty source: our file
}

TEST_F(BusEndToEnd, RequestsAreAnsweredAcrossHandlesAndRepliesAlsoGoOutAsCopies)
{
    auto requester = MessageBusClient::getInstance();
    auto responder = MessageBusClient::getInstance();
    auto watcher = MessageBusClient::getInstance();
    ASSERT_TRUE(requester && responder && watcher);
    // The responder answers from inside its own delivery, by publishing on its own handle.
    ASSERT_EQ(0u, responder->subscribe(L"Svc.Query", Responder(*responder, L"{\"answer\":42}")));
    Inbox seen;
    // The watcher's pattern matches both the requests' names and the replies' names.
    ASSERT_EQ(0u, watcher->subscribeFilter(L"Svc\\..*", Into(seen)));

    std::shared_ptr<Reply> reply;
    // request returns at once with a Reply object, and wait then blocks until the answer, a
    // time-out or a failure.
    ASSERT_EQ(0u, requester->request(Message::create(L"Svc.Query", L"Req", L"{}"), reply, milliseconds(5000)));
    EXPECT_EQ(REPLY_STATUS_RECEIVED, reply->wait());
    ASSERT_NE(nullptr, reply->getMessage());
    EXPECT_EQ(L"{\"answer\":42}", reply->getMessage()->getPayload());
    EXPECT_TRUE(reply->getMessage()->getHeader()->testFlag(MESSAGE_FLAG_REPLY));

    std::promise<ReplyStatus> viaCallback;
    // requestEx hands the finished Reply to the callback, possibly on a bus thread. The promise
    // carries its status back to the test thread.
    ASSERT_EQ(0u, requester->requestEx(Message::create(L"Svc.Query", L"Req", L"{}"),
                                       [&](std::shared_ptr<Reply> r) { viaCallback.set_value(r->getStatus()); },
                                       milliseconds(5000)));
    EXPECT_EQ(REPLY_STATUS_RECEIVED, viaCallback.get_future().get());

    // The watcher saw each request and the ordinary copy of each reply, never a reply itself.
    ASSERT_TRUE(BusIdle());
    const auto messages = seen.All();
    // Two requests plus one copy of each of the two replies makes four. A copy is told apart by
    // its source, has reply id 0 and carries the copy-made flag.
    ASSERT_EQ(4u, messages.size());
    int copies = 0;
    for (const auto& message : messages) {
        EXPECT_FALSE(message->getHeader()->testFlag(MESSAGE_FLAG_REPLY));
        if (message->getSource() == L"Responder") {
            ++copies;
            EXPECT_EQ(0u, message->getHeader()->getReplyId());
            EXPECT_TRUE(message->getHeader()->testFlag(MESSAGE_FLAG_COPY_MADE));
        }
    }
    EXPECT_EQ(2, copies);
}

TEST_F(BusEndToEnd, UnansweredRequestsTimeOutAndUnheardOnesFailAtOnce)
{
    auto requester = MessageBusClient::getInstance();
    auto silent = MessageBusClient::getInstance();
    ASSERT_TRUE(requester && silent);
    Inbox ignored;
    ASSERT_EQ(0u, silent->subscribe(L"Svc.Silent", Into(ignored)));

    std::shared_ptr<Reply> reply;
    const auto start = std::chrono::steady_clock::now();
    // The bus is told to give up after 200 ms. The silent subscriber receives the request but
    // never answers.
    ASSERT_EQ(0u, requester->request(Message::create(L"Svc.Silent", L"Req", L"{}"), reply, milliseconds(200)));
    EXPECT_EQ(REPLY_STATUS_TIMED_OUT, reply->wait());
    // The bus's own time-out ends the wait, not the reply's deadline a second later.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1100));
    EXPECT_EQ(nullptr, reply->getMessage());

    std::shared_ptr<Reply> none;
    // With no subscriber for the name, the request fails at once with
    // MODULE_STATUS_NO_SUBSCRIBERS, and the reply pointer stays null.
    EXPECT_EQ(MODULE_STATUS_NO_SUBSCRIBERS,
              requester->request(Message::create(L"Svc.Nobody", L"Req", L"{}"), none, milliseconds(200)));
    EXPECT_EQ(nullptr, none);
}

TEST_F(BusEndToEnd, EndingSubscriptionsWhileTheirHandlersCallTheClientNeverDeadlocks)
{
    struct Case {
        const char* what;
        bool destroy;  // destroy the client instead of unsubscribing the running handler's alias
    };
    for (const Case c : {Case{"unsubscribe while the handler subscribes", false},
                         Case{"destruction while the handler unsubscribes another alias", true}}) {
        // Each case gets fresh clients, so the first case's handler can't affect the second.
        auto publisher = MessageBusClient::getInstance();
        std::unique_ptr<MessageBus> client = MessageBusClient::getInstance();
        ASSERT_TRUE(publisher && client);
        MessageBus* bus = client.get();
        Inbox other, entered;
        std::atomic<bool> finished{false};
        ASSERT_EQ(0u, bus->subscribe(L"Svc.Other", L"B", Into(other)));
        // The handler captures the raw pointer, because in the destroy case the unique_ptr is
        // reset while this handler is still running.
        ASSERT_EQ(0u, bus->subscribe(L"Svc.Running", L"A", [&, bus](std::shared_ptr<Message> message) {
            entered.Put(message);
            Sleep(300);  // the test's call is waiting for this handler by now
            if (c.destroy)
                bus->unsubscribe(L"B");
            else
                bus->subscribe(L"Svc.Other", L"C", Into(other));
            finished = true;
            return DWORD{0};
        }));
        ASSERT_EQ(0u, publisher->publish(Message::create(L"Svc.Running", L"", L"{}")));
        // Waiting until the handler has started ensures the call below overlaps it.
        ASSERT_TRUE(entered.WaitFor(1));
        // Unsubscribing the running alias, or destroying the client, must wait for the handler to
        // finish. It must not deadlock even though the handler calls back into the same client
        // meanwhile.
        const bool done = TestSupport::FinishesWithin(std::chrono::seconds(30), [&] {
            if (c.destroy)
                client.reset();
            else
                bus->unsubscribe(L"A");
        });
        if (!done)
            static_cast<void>(client.release());  // stuck: leave it alone
        ASSERT_TRUE(done) << c.what;
        EXPECT_TRUE(finished) << c.what;  // the call returned only after the handler had ended
    }
}

TEST_F(BusEndToEnd, ManyThreadsSubscribingUnsubscribingAndPublishingAtOnce)
{
    SetKnob(L"Journal", 0);  // thousands of calls: the journal would only slow them down
    auto publisher = MessageBusClient::getInstance();
    auto client = std::make_unique<MessageBusClient>();
    ASSERT_NE(nullptr, publisher);
    std::atomic<bool> stop{false};
    std::atomic<int> calls{0}, late{0}, rounds{0};

    // Each round's handlers count a call that comes after their unsubscribe returned, and
    // subscribe and unsubscribe from inside the call, as modules do (they may still run while
    // the client is being destroyed, hence the plain pointer).
    MessageBusClient* bus = client.get();
    // ended is shared by a round's two handlers and is set only after that round's unsubscribe
    // returns. Any call that finds it true on entry counts as late.
    auto watched = [&, bus](int index, std::shared_ptr<std::atomic<bool>> ended) {
        return [&, bus, index, ended](std::shared_ptr<Message>) {
            if (*ended)
                ++late;
            ++calls;
            const std::wstring inner = L"inner" + std::to_wstring(index);
            bus->subscribe(L"Stress.Inner", inner, [](std::shared_ptr<Message>) { return DWORD{0}; });
            bus->unsubscribe(inner);
            return DWORD{0};
        };
    };
    // Each of the six threads reuses one alias, so a single unsubscribe(alias) ends both of the
    // round's subscriptions.
    auto subscriber = [&](int index) {
        const std::wstring alias = L"round" + std::to_wstring(index);
        while (!stop) {
            auto ended = std::make_shared<std::atomic<bool>>(false);
            client->subscribe(L"Stress.A", alias, watched(index, ended));
            client->subscribeFilter(L"Stress\\..*", alias, watched(index, ended));
            client->publish(Message::create(L"Stress.A", L"", L"{}"));
            client->unsubscribe(alias);
            *ended = true;
            ++rounds;
        }
    };
    auto traffic = [&] {
        while (!stop) {
            publisher->publish(Message::create(L"Stress.B", L"", L"{}"));
            // Besides the other handle's publishes, the client's handlers are also driven directly
            // through dispatchMessage, so deliveries come from two directions.
            client->dispatchMessage(Message::create(L"Stress.A", L"Host", L"{}"));
            Sleep(1);
        }
    };

    const bool done = TestSupport::FinishesWithin(std::chrono::seconds(120), [&] {
        std::vector<std::thread> threads;
        for (int i = 0; i < 6; ++i)
            threads.emplace_back(subscriber, i);
        threads.emplace_back(traffic);
        threads.emplace_back(traffic);
        // Three seconds of load. Then every thread stops and is joined before the client is
        // destroyed, so destruction also falls under the 120-second limit.
        Sleep(3000);
        stop = true;
        for (std::thread& thread : threads)
            thread.join();
        client.reset();
    });
    // On time-out both clients are leaked rather than destroyed, since their destructors could
    // block on whatever hung.
    if (!done) {
        static_cast<void>(client.release());
        static_cast<void>(publisher.release());
    }
    ASSERT_TRUE(done);
    EXPECT_GT(rounds, 6);
    EXPECT_GT(calls, 0);
    // No handler of an alias was entered after its unsubscribe had returned.
    EXPECT_EQ(0, late);
}

TEST_F(BusEndToEnd, TwentyLoadPublishFreeCyclesInARow)
{
    // The library must not already be loaded from earlier work; otherwise the per-cycle unload
    // check would prove nothing.
    ASSERT_FALSE(Loaded(BusLibraryBesideExe()));
    for (int cycle = 0; cycle < 20; ++cycle) {
        {
            std::unique_ptr<MessageBus> bus = MessageBusClient::getInstance();
            ASSERT_NE(nullptr, bus) << "cycle " << cycle;
            Inbox own;
            ASSERT_EQ(0u, bus->subscribe(L"Core.ParentalControls.State", Into(own)));
            ASSERT_EQ(0u, bus->publish(Message::create(L"Core.ParentalControls.State", L"", L"{}")));
            if (cycle % 2 == 0)
                own.WaitFor(1);  // every other cycle lets go with the delivery possibly running
        }
        // Destroying each cycle's client frees the library, even in cycles where the delivery may
        // still have been running.
        ASSERT_FALSE(Loaded(BusLibraryBesideExe())) << "cycle " << cycle;
    }
}

TEST_F(BusEndToEnd, AClientOverAHostsHandleNeverReleasesIt)
{
    // The test plays the host: it loads the library, creates the table and takes a handle with its
    // own reference.
    HMODULE module = LoadLibraryW(BusLibraryBesideExe().c_str());
    ASSERT_NE(nullptr, module);
    const auto create = reinterpret_cast<const BusFunctionTable* (*)(uint32_t)>(
        reinterpret_cast<void*>(GetProcAddress(module, "CreateObject")));
    const BusFunctionTable* table = create(2001000);
    void* hostHandle = nullptr;
    ASSERT_EQ(0u, table->BusGetHandle(&hostHandle));
    const uint64_t releasesBefore = BusCounter("release_calls");
    {
        // Built over the host's handle and table with a null second argument. Destroying it must
        // not call BusRelease, which the unchanged release_calls count shows.
        MessageBusClient client(std::make_shared<MessageBusShimImpl>(hostHandle, table), nullptr);
        EXPECT_EQ(0u, client.publish(Message::create(L"Host.Event", L"", L"{}")));
    }
    EXPECT_EQ(releasesBefore, BusCounter("release_calls"));
    EXPECT_EQ(1u, BusCounter("handles_open"));
    // The host releases its own handle and then drops its own library reference.
    EXPECT_EQ(0u, table->BusRelease(hostHandle));
    FreeLibrary(module);
}

TEST_F(BusEndToEnd, RefusalsAfterLoadingFreeTheLibraryAndAreLogged)
{
    struct Case {
        const wchar_t* knob;
        DWORD value;
        const char* log;
    };
    // Each knob fails a different step after the library has loaded. getInstance returns null,
    // logs the caught exception and leaves the library unloaded.
    const Case cases[] = {
        {L"CreateObjectNull", 1,
         "Failed to create message bus client. Caught ModuleException - what: Failed to get message bus functions "
         "object."},
        {L"GetHandleStatus", 0x80000002,
         "Failed to create message bus client. Caught ModuleException - what: Failed to get message bus handle."},
    };
    for (const Case& c : cases) {
        SetKnob(c.knob, c.value);
        EXPECT_EQ(nullptr, MessageBusClient::getInstance());
        ClearKnobs();
        EXPECT_FALSE(Loaded(BusLibraryBesideExe()));
        const auto lines = TakeLogLines();
        // The constructor's timer line shows that the library was loaded before the refusal came.
        EXPECT_THAT(lines, Contains(HasSubstr("Q12ZPerfTimer|MessageBusLib::MessageBusLib|")));
        EXPECT_THAT(lines, Contains("4:MessageBusClient:MessageBusClient::getInstance:" + std::string(c.log)));
    }

    // A release that fails is logged, and the library is freed all the same.
    {
        auto bus = MessageBusClient::getInstance();
        ASSERT_NE(nullptr, bus);
        // Set while the client is still alive, so only the release at the end of this scope fails.
        SetKnob(L"ReleaseStatus", 0x80000002);
    }
    EXPECT_FALSE(Loaded(BusLibraryBesideExe()));
    EXPECT_THAT(TakeLogLines(), Contains("2:MessageBusLib:MessageBusLib::~MessageBusLib:Failed to release message "
                                         "bus. Error code MODULE_STATUS_UNSUCCESSFUL(2147483650)."));
}

TEST(BusLibraryLoading, ALibraryMissingAnExportIsRefusedAndUnloaded)
{
    TakeLogs();
    // This folder's copy of the library lacks the GetVersionNum export, as the expected log line
    // names it.
    const std::wstring folder = ExeFolder() + L"\\variants\\noversionnum";
    try {
        SharedLibrary library(LibraryDescriptor{L"Ferrolink.dll", {folder}});
        ADD_FAILURE() << "loaded";
    } catch (const ModuleException& e) {
        EXPECT_STREQ("Failed to import functions from library", e.what());
    }
    // A failed import must free the library it had just loaded.
    EXPECT_FALSE(Loaded(folder + L"\\Ferrolink.dll"));
    const auto lines = TakeLogLines();
    EXPECT_THAT(lines, Contains("4:SharedLibrary:SharedLibrary::importFunctions:Failed to load GetVersionNum function "
                                "from library: Ferrolink.dll."));
    EXPECT_THAT(lines, Contains("4:SharedLibrary:SharedLibrary::SharedLibrary:Failed to import functions from "
                                "library: Ferrolink.dll. Throwing ModuleException."));
}

// The framework's block list for one library: values named by a version, scrambled.
class BlockList {
public:
    // The key is the list root plus the library's file name. The tests register lowercase names
    // while loading mixed-case ones.
    explicit BlockList(const wchar_t* library) : m_key(std::wstring(kListKey) + library) {}
    ~BlockList() { RegDeleteTreeW(HKEY_LOCAL_MACHINE, m_key.c_str()); }
    void List(const wchar_t* version, const wchar_t* text) const
    {
        Vantor::CObfuscatedRegKey key;
        ASSERT_EQ(ERROR_SUCCESS, key.Create(HKEY_LOCAL_MACHINE, m_key.c_str()));
        ASSERT_EQ(ERROR_SUCCESS, key.SetStringValue(version, text));
    }
    void ListPlain(const wchar_t* version) const
    {
        RegSetKeyValueW(HKEY_LOCAL_MACHINE, m_key.c_str(), version, REG_SZ, version,
                        static_cast<DWORD>((wcslen(version) + 1) * sizeof(wchar_t)));
    }

private:
    static constexpr wchar_t kListKey[] = L"SOFTWARE\\Brevant\\Ravhub\\List\\";
    std::wstring m_key;
};

bool Loads(const std::wstring& name, const std::wstring& folder)
{
    try {
        SharedLibrary library(LibraryDescriptor{name, {folder}});
        // Counts as loaded only if GetVersionNum returns 2001000. Any ModuleException from a
        // refused or failed load gives false.
        return library.getFunctions()->GetVersionNum() == 2001000;
    } catch (const ModuleException&) {
        return false;
    }
}

TEST(BusLibraryLoading, TheBlockListRefusesAListedVersionAndLoadsTheNext)
{
    const std::wstring seven = ExeFolder() + L"\\variants\\kestrel-7", eight = ExeFolder() + L"\\variants\\kestrel-8";
    BlockList list(L"kestrel.dll");
    // The value's name and its scrambled text both give this version. The first variant folder's
    // copy is refused and the second folder's copy loads.
    list.List(L"3.2.0.7", L"3.2.0.7");
    TakeLogs();
    EXPECT_FALSE(Loads(L"Kestrel.dll", seven));
    // A blocked library is not left loaded after the refusal.
    EXPECT_FALSE(Loaded(seven + L"\\Kestrel.dll"));
    const std::string blocked = "3:SharedLibrary:SharedLibrary::loadLibrary:Blocked library: " +
                                std::string(seven.begin(), seven.end()) + "\\Kestrel.dll.";
    EXPECT_THAT(TakeLogLines(), Contains(blocked));
    EXPECT_TRUE(Loads(L"Kestrel.dll", eight));

    // An entry holding other text, or one not scrambled, blocks nothing.
    list.List(L"3.2.0.7", L"3.2.0.6");
    EXPECT_TRUE(Loads(L"Kestrel.dll", seven));
    list.ListPlain(L"3.2.0.7");
    EXPECT_TRUE(Loads(L"Kestrel.dll", seven));

    // The bus library is the framework's own: never checked.
    BlockList own(L"ferrolink.dll");
    own.List(L"2.1.0.0", L"2.1.0.0");
    EXPECT_TRUE(Loads(L"Ferrolink.dll", ExeFolder()));
}

TEST(BusLibraryLoading, AnAlreadyLoadedLibraryIsTakenWithAnExtraReference)
{
    const std::wstring path = BusLibraryBesideExe();
    HMODULE mine = LoadLibraryW(path.c_str());
    ASSERT_NE(nullptr, mine);
    {
        // An upper-case name and the same folder still resolve to the module already mapped. The
        // exports therefore match those from the test's own handle.
        SharedLibrary library(LibraryDescriptor{L"FERROLINK.DLL", {ExeFolder()}});
        EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(mine, "CreateObject")),
                  reinterpret_cast<void*>(library.getFunctions()->CreateObject));
    }
    EXPECT_TRUE(Loaded(path));  // its free balanced its own reference only
    FreeLibrary(mine);
    EXPECT_FALSE(Loaded(path));
}

// Child scenarios: the executable is copied to a folder without the bus library, so only the
// framework's install folder from the registry can supply it.
ScenarioRegistration g_fromInstallDir("bus-from-install-dir", [] {
    // Runs in a child process. It prints whether a client was made, which file supplied the
    // library, and any lines logged with a leading "4:".
    InstallLogCapture();
    std::unique_ptr<MessageBus> bus = MessageBusClient::getInstance();
    HMODULE module = nullptr;
    // GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT lets the lookup take no reference of its own.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, L"Ferrolink.dll", &module);
    wchar_t path[MAX_PATH] = {};
    if (module != nullptr)
        GetModuleFileNameW(module, path, MAX_PATH);
    Say("bus=%d\n", bus ? 1 : 0);
    Say("module=%ls\n", path);
    for (const std::string& line : TakeLogLines())
        if (line.rfind("4:", 0) == 0)
            Say("log=%s\n", line.c_str());
    return 0;
});

TEST(BusLibraryLocation, TheRegistrysInstallFolderServesAHostWithoutItsOwnCopy)
{
    InstallDirValue keep;
    ScratchFolder host(L"bus-host-"), framework(L"bus-framework-");
    // Copied under another name into a folder without the library. The module path in the output
    // must then be the copy in the framework folder.
    const std::wstring exe = host.Copy(ExeFolder() + L"\\SdkBusEndToEndTests.exe", L"Host.exe");
    const std::wstring library = framework.Copy(BusLibraryBesideExe(), L"Ferrolink.dll");

    InstallDirValue::Set(framework.path());
    auto run = TestSupport::RunProgram(exe, L"--scenario=bus-from-install-dir");
    EXPECT_THAT(run.output, HasSubstr("bus=1\n"));
    EXPECT_THAT(run.output, HasSubstr("module=" + std::string(library.begin(), library.end()) + "\n"));

    // With the value gone, the child finds no library and logs "Failed to load library".
    InstallDirValue::Remove();
    run = TestSupport::RunProgram(exe, L"--scenario=bus-from-install-dir");
    EXPECT_THAT(run.output, HasSubstr("bus=0\n"));
    EXPECT_THAT(run.output, HasSubstr("log=4:MessageBusClient:MessageBusClient::getInstance:Failed to create message "
                                      "bus client. Caught ModuleException - what: Failed to load library.\n"));

    // A relative folder is never searched.
    InstallDirValue::Set(L"relative\\folder");
    run = TestSupport::RunProgram(exe, L"--scenario=bus-from-install-dir");
    EXPECT_THAT(run.output, HasSubstr("bus=0\n"));
}

TEST(BusLibraryLocation, TheExecutablesFolderComesBeforeTheInstallFolder)
{
    InstallDirValue keep;
    ScratchFolder framework(L"bus-framework-");
    framework.Copy(BusLibraryBesideExe(), L"Ferrolink.dll");
    InstallDirValue::Set(framework.path());
    // RunSelf starts this executable, which has the library beside it. The loaded module must be
    // that copy, even though the install folder holds one too.
    const auto run = TestSupport::RunSelf(L"--scenario=bus-from-install-dir");
    const std::wstring beside = BusLibraryBesideExe();
    EXPECT_THAT(run.output, HasSubstr("module=" + std::string(beside.begin(), beside.end()) + "\n"));
}

TEST(BusLibraryLocation, LoadFromRegistryNeverGivesAnEmptyOrRelativeFolder)
{
    InstallDirValue keep;
    InstallDirValue::Set(L"C:\\Framework\\Ravelhub");
    TakeLogs();
    // An absolute install folder becomes the only search path, and its use is logged.
    EXPECT_THAT(MessageBusLib::loadFromRegistry().searchPaths, ElementsAre(L"C:\\Framework\\Ravelhub"));
    EXPECT_THAT(TakeLogLines(), ElementsAre("3:MessageBusLib:MessageBusLib::loadFromRegistry:Loading MesageBusLib by "
                                            "force from path: C:\\Framework\\Ravelhub"));
    // "C:drive-relative" has a drive but no backslash after the colon, so it is rejected like the
    // empty and relative texts.
    for (const wchar_t* unusable : {L"", L"relative", L"C:drive-relative"}) {
        InstallDirValue::Set(unusable);
        const LibraryDescriptor descriptor = MessageBusLib::loadFromRegistry();
        EXPECT_EQ(L"Ferrolink.dll", descriptor.fileName);
        // Falls back to the common files folder of the framework.
        ASSERT_EQ(1u, descriptor.searchPaths.size());
        EXPECT_THAT(descriptor.searchPaths[0], ::testing::EndsWith(L"\\Brevant\\Ravelhub"));
        // The fallback starts with a drive letter and a colon.
        EXPECT_EQ(L':', descriptor.searchPaths[0][1]);
    }
    InstallDirValue::Remove();
    TakeLogs();
    // With no value at all, one fallback path is still returned, and the failed registry read is
    // logged.
    EXPECT_EQ(1u, MessageBusLib::loadFromRegistry().searchPaths.size());
    EXPECT_THAT(TakeLogLines(), Contains("4:MessageBusLib:MessageBusLib::loadFromRegistry:Failed to retrieve Ravhub "
                                         "path from registry"));
}

}  // namespace
