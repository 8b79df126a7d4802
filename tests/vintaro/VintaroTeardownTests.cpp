// Vintaro.dll taken down by the module host while requests keep arriving: a publisher on a
// connection of its own floods the module, and the host stops, uninitialises, destroys and
// unloads it in the middle of the flood, fifty times in one process, in both initialisation
// forms. Nothing may crash, and every request the module answered is answered once.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "VintaroHostSupport.h"

namespace {

using ModHost::kStatusOk;
using namespace VintaroTest;

constexpr int kCycles = 50;
// Requests sent before the host begins to take the module down.
constexpr size_t kFloodBeforeTeardown = 40;

struct Request {
    const wchar_t* name;
    const wchar_t* body;
    const wchar_t* answer;  // what the module publishes for it; null when nothing
};

// Each of them reaches the settings manager from the delivery thread. The first is answered
// quickly; setting and verifying the password then spend a while hashing (the default work
// factor) between their reads and writes of the settings manager, which is when the host
// takes the module down.
const Request kFlood[] = {
    {L"Core.ParentalControls.RefreshAdminPasswordIsSet", L"{}", L"Core.ParentalControls.AdminPasswordIsSet"},
    {L"Core.ParentalControls.SetAdminPassword", LR"({"password":"teardown-pw","hint":"h"})",
     L"Core.ParentalControls.AdminPasswordEvent"},
    {L"Core.ParentalControls.VerifyAdminPassword", LR"({"password":"teardown-pw"})",
     L"Core.ParentalControls.AdminPasswordVerified"},
    {L"Core.ParentalControls.RefreshAdminPasswordHint", L"{}", L"Core.ParentalControls.AdminPasswordHint"},
    {L"Core.ParentalControls.SetGVSProtection",
     LR"({"user":"teardown","required":{"age_range":"9-12","blocked":["Adult"]},"usertimes":{"alltimes":true}})",
     nullptr},
    {L"Core.ParentalControls.RefreshGVSUser", LR"({"user":"teardown"})",
     L"Core.ParentalControls.GVSControlSettings"},
};

// Publishes the flood's requests in turn on a bus connection of its own until stopped.
class Flood {
public:
    explicit Flood(const Ferrolink::FunctionTable& bus) : m_bus(bus)
    {
        if (m_bus.getHandle(&m_handle) != Ferrolink::kOk)
            m_handle = nullptr;
    }
    ~Flood() { Close(); }

    bool Opened() const { return m_handle != nullptr; }

    void Start()
    {
        m_thread = std::thread([this] {
            for (size_t i = 0; !m_stopping; ++i) {
                const Request& request = kFlood[i % std::size(kFlood)];
                Ferrolink::Header header = Ferrolink::NewHeader();
                if (m_bus.publish(m_handle, &header, request.name, ModHost::ModuleHost::kHostSource,
                                  request.body) != Ferrolink::kOk)
                    ++m_failures;
                ++m_sent;
                if (m_sent > kFloodBeforeTeardown)
                    Sleep(1);  // keeps arriving through the teardown without piling up
            }
        });
    }

    void Stop()
    {
        m_stopping = true;
        if (m_thread.joinable())
            m_thread.join();
    }

    // Stops and lets go of the connection; before the host lets go of the bus library.
    void Close()
    {
        Stop();
        if (m_handle != nullptr)
            m_bus.release(std::exchange(m_handle, nullptr));
    }

    size_t Sent() const { return m_sent; }
    size_t Failures() const { return m_failures; }

private:
    const Ferrolink::FunctionTable& m_bus;
    void* m_handle = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    std::atomic<size_t> m_sent{0};
    std::atomic<size_t> m_failures{0};
};

bool WaitUntil(const std::function<bool()>& done, DWORD milliseconds)
{
    const ULONGLONG end = GetTickCount64() + milliseconds;
    while (!done()) {
        if (GetTickCount64() > end)
            return false;
        Sleep(5);
    }
    return true;
}

// A subscription as the bus library knows it: ids count per connection.
using SubscriptionKey = std::pair<std::wstring, uint32_t>;

// The module's request subscriptions of this cycle, with their names, as the bus library
// journaled them.
std::map<SubscriptionKey, std::wstring> ModuleSubscriptions()
{
    std::set<std::wstring> requests;
    for (const Request& request : kFlood)
        requests.insert(request.name);
    std::map<SubscriptionKey, std::wstring> made;
    for (const auto& record : BusCalls(L"BusSubscribe"))
        if (requests.count(record.Text("name")) != 0 && StatusOf(record) != 0)
            made[{record.Text("handle"), StatusOf(record)}] = record.Text("name");
    return made;
}

// Per request name: how many deliveries reached the module's handlers, and how many of those
// the handler answered with success (which for a publishing request means: published once).
struct Handled {
    size_t delivered = 0;
    size_t succeeded = 0;
};

std::map<std::wstring, Handled> HandledByModule()
{
    const std::map<SubscriptionKey, std::wstring> subscriptions = ModuleSubscriptions();
    std::map<std::wstring, Handled> handled;
    for (const auto& record : BusCalls(L"MessageCallback")) {
        const auto found = subscriptions.find(
            {record.Text("handle"), static_cast<uint32_t>(record.Number("subscription"))});
        if (found == subscriptions.end())
            continue;
        Handled& counts = handled[found->second];
        ++counts.delivered;
        counts.succeeded += StatusOf(record) == kStatusOk;
    }
    return handled;
}

class VintaroTeardown : public ::testing::TestWithParam<bool> {};

TEST_P(VintaroTeardown, TakingTheModuleDownWhileRequestsArriveNeverCrashesAndAnswersOnce)
{
    const bool v2 = GetParam();
    int completed = 0;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        SCOPED_TRACE(cycle);
        ResetStandins();
        ModHost::ModuleHost host(VintaroOptions(v2));
        ASSERT_TRUE(host.Open());

        Flood flood(*host.Bus().Table());
        ASSERT_TRUE(flood.Opened());
        flood.Start();
        ASSERT_TRUE(WaitUntil([&] { return flood.Sent() >= kFloodBeforeTeardown; }, 30000));
        // The module has answered the first request and is busy with the next when the host begins.
        ASSERT_TRUE(WaitForPublished(host, kFlood[0].answer, 1)) << "nothing was answered";

        EXPECT_EQ(host.Stop(), kStatusOk);
        EXPECT_EQ(host.Uninitialize(), kStatusOk);
        EXPECT_EQ(host.Destroy(), kStatusOk);
        host.UnloadModule();
        ASSERT_EQ(GetModuleHandleW(VintaroPath().c_str()), nullptr);
        const size_t sentAtUnload = flood.Sent();
        // Requests keep arriving at a bus on which the module no longer listens.
        ASSERT_TRUE(WaitUntil([&] { return flood.Sent() >= sentAtUnload + 20; }, 30000));
        flood.Close();
        ASSERT_TRUE(host.Quiesce());
        EXPECT_EQ(flood.Failures(), 0u);

        const std::map<std::wstring, Handled> handled = HandledByModule();
        for (const Request& request : kFlood) {
            const auto found = handled.find(request.name);
            const Handled counts = found == handled.end() ? Handled{} : found->second;
            const std::string label(request.name, request.name + wcslen(request.name));
            EXPECT_LE(counts.delivered, flood.Sent() / std::size(kFlood) + 1) << label;
            if (request.answer != nullptr) {
                EXPECT_EQ(Published(host, request.answer).size(), counts.succeeded) << label;
            }
        }
        EXPECT_TRUE(host.Close());
        ++completed;
    }
    // A crash that Wine ends with exit code 0 (one in the module's static destructors as the
    // host frees it) stops the program short of its last test, which its runner fails.
    EXPECT_EQ(completed, kCycles);
    std::printf("VintaroTeardown: %d of %d cycles completed (%s bus)\n", completed, kCycles,
                v2 ? "host's" : "module's own");
    std::fflush(stdout);
}

INSTANTIATE_TEST_SUITE_P(OwnBusAndHostBus, VintaroTeardown, ::testing::Bool());

}  // namespace
