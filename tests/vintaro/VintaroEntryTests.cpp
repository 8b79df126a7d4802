// Vintaro.dll through its exported table, loaded and driven by the module host over the bus
// and settings-manager stand-ins: argument checks, the calling order, both initialisation
// forms with everything the bus library saw, direct messages, and repeated loading.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "VintaroHostSupport.h"
#include "common/Enc.h"
#include "common/Faults.h"

namespace {

using ModHost::kStatusInvalidParameter;
using ModHost::kStatusInvalidState;
using ModHost::kStatusOk;
using ModHost::kStatusUnknownException;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using namespace VintaroTest;

// The request the tests send and the publication that answers it; waiting for the answer shows the
// module handled the request.
constexpr wchar_t kIsSetRequest[] = L"Core.ParentalControls.RefreshAdminPasswordIsSet";
constexpr wchar_t kIsSetAnswer[] = L"Core.ParentalControls.AdminPasswordIsSet";

class VintaroEntries : public ::testing::Test {
protected:
    void SetUp() override { ResetStandins(); }
};

TEST_F(VintaroEntries, EveryEntryRefusesANullHandle)
{
    ModHost::ModuleHost host(VintaroOptions());
    host.LoadModule();  // also checks the exports, the versions and the table
    // Calling through the raw table passes nullptr as the module handle; the other arguments are
    // like those of a real call, so the handle is what gets refused.
    const ModHost::EntryTable& t = host.Table();
    const wchar_t* keys[] = {L"k"};
    const std::vector<std::pair<const char*, std::function<uint32_t()>>> calls = {
        {"NewModule", [&] { return t.newModule(nullptr, L"VintaroTest"); }},
        {"DestroyModule", [&] { return t.destroyModule(nullptr); }},
        {"InitializeModule",
         [&] { return t.initializeModule(nullptr, L"a", L"b", 1, keys, keys, &host, nullptr); }},
        {"StartModule", [&] { return t.startModule(nullptr); }},
        {"StopModule", [&] { return t.stopModule(nullptr); }},
        {"UninitializeModule", [&] { return t.uninitializeModule(nullptr); }},
        {"DirectMessage", [&] { return t.directMessage(nullptr, nullptr, kIsSetRequest, L"UI", L""); }},
        {"InitializeModuleV2",
         [&] { return t.initializeModuleV2(nullptr, L"a", L"b", 0, nullptr, nullptr, &host, nullptr, &host, nullptr); }},
    };
    // EXPECT inside the loop, so every entry is checked and a failing one is named.
    for (const auto& [entry, call] : calls)
        EXPECT_EQ(call(), kStatusInvalidParameter) << entry;
}

// Each step of the host's calling order, with the entries that are out of order there. A
// refused entry answers MODULE_STATUS_INVALID_STATE and the bus library sees no call at all.
TEST_F(VintaroEntries, EntriesOutOfOrderAreRefusedWithoutTouchingTheBus)
{
    // Services are started but no module is created yet, so the first step below enters "created"
    // through NewModule itself.
    ModHost::ModuleHost host(VintaroOptions());
    host.LoadModule();
    host.StartServices();
    auto direct = [&] { return host.SendDirect(kIsSetRequest, L""); };
    // Second-form initialisation with the host's real bus handle and table, so a refusal can only
    // come from the state.
    auto initV2 = [&] {
        return host.Table().initializeModuleV2(host.ModuleHandle(), L"a", L"b", 0, nullptr, nullptr, &host, nullptr,
                                               host.Bus().Handle(), host.Bus().Table());
    };
    auto start = [&] { return host.Start(); };
    auto stop = [&] { return host.Stop(); };
    auto uninit = [&] { return host.Uninitialize(); };
    auto init = [&] { return host.Initialize(); };
    struct Step {
        const char* state;
        std::function<uint32_t()> enter;
        std::vector<std::pair<const char*, std::function<uint32_t()>>> refused;
    };
    // Each step enters its state with its own call, and then every listed call must be refused;
    // e.g. in "started", StartModule again, UninitializeModule before stop and InitializeModule
    // all answer the invalid-state status.
    const std::vector<Step> steps = {
        {"created", [&] { return host.NewModule(); },
         {{"StartModule", start}, {"StopModule", stop}, {"UninitializeModule", uninit}, {"DirectMessage", direct}}},
        {"initialized", init,
         {{"InitializeModule", init}, {"InitializeModuleV2", initV2}, {"StopModule", stop},
          {"DirectMessage", direct}}},
        {"started", start, {{"StartModule", start}, {"UninitializeModule", uninit}, {"InitializeModule", init}}},
        {"stopped", stop, {{"StopModule", stop}, {"StartModule", start}}},
        {"uninitialized", uninit,
         {{"UninitializeModule", uninit}, {"StartModule", start}, {"DirectMessage", direct},
          {"InitializeModule", init}}},
    };
    for (const Step& step : steps) {
        // ASSERT, because a failed transition would make every later step's expectations
        // meaningless.
        ASSERT_EQ(step.enter(), kStatusOk) << step.state;
        // Quiesce comes before the count and again before the comparison, so bus calls caused by
        // entering the step are counted beforehand, and any that the refused calls set off late
        // are counted after.
        ASSERT_TRUE(host.Quiesce());
        const size_t busCalls = BusCallCount();
        for (const auto& [entry, call] : step.refused)
            EXPECT_EQ(call(), kStatusInvalidState) << entry << " when " << step.state;
        ASSERT_TRUE(host.Quiesce());
        // Equal counts show the refusals reached no bus function at all.
        EXPECT_EQ(BusCallCount(), busCalls) << "the bus was touched when " << step.state;
    }
    // Destroy is accepted from "uninitialized", which ends the module's life in order.
    EXPECT_EQ(host.Destroy(), kStatusOk);
}

TEST_F(VintaroEntries, SecondFormWithoutABusHandleIsCaughtAndLeavesTheModuleUninitialised)
{
    ModHost::ModuleHost host(VintaroOptions());
    host.LoadModule();
    host.StartServices();
    ASSERT_EQ(host.NewModule(), kStatusOk);
    // A null bus handle with a valid table: the module reports the unknown-exception status
    // instead of crashing the host.
    EXPECT_EQ(host.Table().initializeModuleV2(host.ModuleHandle(), L"a", L"b", 0, nullptr, nullptr, &host,
                                              &ModHost::ModuleHost::HostManagerCallback, nullptr, host.Bus().Table()),
              kStatusUnknownException);
    // Start being refused shows that the failed initialisation left the module in "created".
    EXPECT_EQ(host.Start(), kStatusInvalidState);
    // The host may try again with what it should have passed.
    EXPECT_EQ(host.Table().initializeModuleV2(host.ModuleHandle(), L"a", L"b", 0, nullptr, nullptr, &host,
                                              &ModHost::ModuleHost::HostManagerCallback, host.Bus().Handle(),
                                              host.Bus().Table()),
              kStatusOk);
    EXPECT_EQ(host.Start(), kStatusOk);
}

TEST_F(VintaroEntries, MissingTextsAreRefusedRatherThanRead)
{
    ModHost::ModuleHost host(VintaroOptions());
    host.LoadModule();
    host.StartServices();
    ASSERT_EQ(host.NewModule(), kStatusOk);
    const ModHost::EntryTable& t = host.Table();
    void* h = host.ModuleHandle();
    // The second key is null, so with a count of 2 the module must check each entry, not only the
    // arrays.
    const wchar_t* keys[] = {L"k", nullptr};
    const wchar_t* values[] = {L"v", L"w"};
    // A null first text is refused even though the count is 0.
    EXPECT_EQ(t.initializeModule(h, nullptr, L"b", 0, nullptr, nullptr, &host, nullptr), kStatusInvalidParameter);
    EXPECT_EQ(t.initializeModule(h, L"a", L"b", 2, keys, values, &host, nullptr), kStatusInvalidParameter);
    // A count of 1 with no key array.
    EXPECT_EQ(t.initializeModule(h, L"a", L"b", 1, nullptr, values, &host, nullptr), kStatusInvalidParameter);
    // The refused calls left the module in "created", so the regular initialise succeeds.
    ASSERT_EQ(host.Initialize(), kStatusOk);
    ASSERT_EQ(host.Start(), kStatusOk);
    // The module is started, so its state cannot be why these are refused: first a null name, then
    // a null payload.
    EXPECT_EQ(t.directMessage(h, nullptr, nullptr, L"UI", L""), kStatusInvalidParameter);
    EXPECT_EQ(t.directMessage(h, nullptr, kIsSetRequest, L"UI", nullptr), kStatusInvalidParameter);
}

// The whole life in both forms, as the bus library saw it: the eleven subscriptions at start on
// the module's connection (the host's own in the second form), still answering after stop and
// uninitialise, and at destruction every subscription dropped and every connection the module
// opened released, while the host's connection stays open.
class VintaroLife : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { ResetStandins(); }
};

TEST_P(VintaroLife, EverySubscriptionAndReleaseIsSeenByTheBus)
{
    // true runs the second form, where the module uses the host's bus connection instead of
    // opening its own.
    const bool v2 = GetParam();
    ModHost::ModuleHost host(VintaroOptions(v2));
    host.LoadModule();
    host.StartServices();
    const std::wstring hostHandle = PointerText(host.Bus().Handle());
    // Taken before the module exists, so later handles are counted as the module's.
    const size_t handlesBefore = BusCalls(L"BusGetHandle").size();

    ASSERT_EQ(host.NewModule(), kStatusOk);
    ASSERT_EQ(host.Initialize(), kStatusOk);
    // Counting from after initialise means all subscriptions must come with Start; any made
    // earlier leave the slice short and fail the size check.
    const size_t subscriptionsBefore = BusCalls(L"BusSubscribe").size();
    ASSERT_EQ(host.Start(), kStatusOk);

    const auto subscribed = BusCalls(L"BusSubscribe");
    ASSERT_EQ(subscribed.size() - subscriptionsBefore, kRequestCatalogue.size());
    std::vector<std::wstring> names;
    std::set<std::wstring> moduleHandles;
    std::set<uint32_t> ids;
    for (size_t i = subscriptionsBefore; i < subscribed.size(); ++i) {
        names.push_back(subscribed[i].Text("name"));
        moduleHandles.insert(subscribed[i].Text("handle"));
        // The recorded result of each subscribe is kept as its id; 0 means refused.
        ids.insert(StatusOf(subscribed[i]));
    }
    EXPECT_THAT(names, ElementsAreArray(kRequestCatalogue));
    ASSERT_EQ(moduleHandles.size(), 1u);
    const std::wstring moduleHandle = *moduleHandles.begin();
    // In the second form the module subscribes on the host's connection, and in the first on one
    // it opened itself.
    if (v2)
        EXPECT_EQ(moduleHandle, hostHandle);
    else
        EXPECT_NE(moduleHandle, hostHandle);
    EXPECT_EQ(ids.count(0u), 0u) << "a subscription was refused";

    // Sent over the bus, not directly, so the answer shows the subscriptions made at start are
    // working.
    ASSERT_EQ(host.Send(kIsSetRequest, L"{}"), kStatusOk);
    ASSERT_TRUE(WaitForPublished(host, kIsSetAnswer, 1));
    EXPECT_EQ(Published(host, kIsSetAnswer)[0].payload, L"{\"passwordset\":false}");
    EXPECT_EQ(Published(host, kIsSetAnswer)[0].source, L"GVS");

    EXPECT_EQ(host.Stop(), kStatusOk);
    EXPECT_EQ(host.Uninitialize(), kStatusOk);
    // The subscriptions are still live after stop and uninitialise, so a second answer is
    // expected; only Destroy drops them.
    ASSERT_EQ(host.Send(kIsSetRequest, L"{}"), kStatusOk);
    EXPECT_TRUE(WaitForPublished(host, kIsSetAnswer, 2)) << "not answered after stop and uninitialise";

    ASSERT_EQ(host.Destroy(), kStatusOk);
    ASSERT_TRUE(host.Quiesce());
    std::set<uint32_t> dropped;
    // Only successful unsubscribes on the module's connection count, matched by the id each
    // subscribe returned.
    for (const auto& record : BusCalls(L"BusUnsubscribe"))
        if (record.Text("handle") == moduleHandle && StatusOf(record) == kStatusOk)
            dropped.insert(static_cast<uint32_t>(record.Number("id")));
    for (uint32_t id : ids)
        EXPECT_EQ(dropped.count(id), 1u) << "subscription " << id << " outlived the module";

    // Every connection the module opened (its settings-manager client's, and its own bus in the
    // first form) is released; the host's is not.
    const auto opened = BusCalls(L"BusGetHandle");
    std::set<std::wstring> released;
    for (const auto& record : BusCalls(L"BusRelease"))
        released.insert(record.Text("handle"));
    EXPECT_EQ(opened.size() - handlesBefore, v2 ? 1u : 2u);
    for (size_t i = handlesBefore; i < opened.size(); ++i)
        EXPECT_EQ(released.count(opened[i].Text("handle")), 1u) << "a module connection stays open";
    EXPECT_EQ(released.count(hostHandle), 0u);
    // A publish on the host's connection after the module is gone, waited for up to 10 s, shows
    // the connection still carries messages and is not just unreleased.
    ASSERT_EQ(host.Bus().Publish(L"Core.ParentalControls.Probe", L"UI", L"{}"), kStatusOk);
    EXPECT_TRUE(host.Bus().WaitFor(
        [](const std::vector<ModHost::Publication>& seen) {
            return !seen.empty() && seen.back().name == L"Core.ParentalControls.Probe";
        },
        10000));

    // A null module handle after unloading shows nothing kept the DLL loaded.
    host.UnloadModule();
    EXPECT_EQ(GetModuleHandleW(VintaroPath().c_str()), nullptr);
}

// Bool gives false (the module's own bus) and then true (the host's bus), in the order of the
// suite name.
INSTANTIATE_TEST_SUITE_P(OwnBusAndHostBus, VintaroLife, ::testing::Bool());

// A module initialised over the host's connection lets go only of what is its own: destroying
// it cancels its own pending requests, not the host's, and leaves the connection open.
struct HostReply {
    // A manual-reset event, so a wait that starts after the reply still sees it signalled.
    HANDLE arrived = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Stays at this value if no reply arrives, so a missing reply cannot pass as kStatusOk.
    uint32_t status = 0xFFFFFFFF;
    std::wstring payload;
    ~HostReply() { CloseHandle(arrived); }

    // The callback given to the bus request; its context is the HostReply, and a null payload is
    // stored as empty.
    static uint32_t OnReply(void* context, uint64_t, const Ferrolink::Header*, const wchar_t*, const wchar_t*,
                            const wchar_t* payload, uint32_t status)
    {
        auto* self = static_cast<HostReply*>(context);
        self->status = status;
        self->payload = payload ? payload : L"";
        SetEvent(self->arrived);
        return 0;
    }
};

TEST_F(VintaroEntries, DestroyingASecondFormModuleLeavesTheHostsPendingRequest)
{
    ModHost::ModuleHost host(VintaroOptions(true));
    ASSERT_TRUE(host.Open());
    // The property name is unique to the process, so the delay fault below touches only this
    // request.
    const std::wstring property = L"Tests.Pending." + std::to_wstring(GetCurrentProcessId());
    // Holds back the settings manager's answer by 1.5 s, so the host's request is still pending
    // when the module is destroyed.
    Standins::Faults(L"SettingsManager").Set(Standins::Enc(property), L"delay:1500");
    HostReply reply;
    const std::wstring body = L"{\"name\":\"" + property + L"\"}";
    Ferrolink::Header header = Ferrolink::NewHeader();
    // The host's own request, id 7, with the host's callback; destroying the module must not
    // cancel this one.
    ASSERT_EQ(host.Bus().Table()->request(host.Bus().Handle(), 7, &reply, &HostReply::OnReply, &header,
                                          L"SETTINGS_MANAGER_GET_PROPERTY", L"UI", body.c_str(), 0),
              kStatusOk);

    // Stop, uninitialise and destroy in order while the host's request waits.
    ASSERT_EQ(host.Stop(), kStatusOk);
    ASSERT_EQ(host.Uninitialize(), kStatusOk);
    ASSERT_EQ(host.Destroy(), kStatusOk);
    const std::wstring hostHandle = PointerText(host.Bus().Handle());
    size_t cancels = 0;
    for (const auto& record : BusCalls(L"BusCancelRequests")) {
        if (record.Text("handle") != hostHandle)
            continue;
        ++cancels;
        // Any cancel on the host's connection must target a callback other than the host's,
        // meaning one of the module's own requests.
        EXPECT_NE(record.Number("callback"), static_cast<long long>(reinterpret_cast<uintptr_t>(&HostReply::OnReply)));
    }
    // At least one cancel shows the module did cancel its own requests on the shared connection.
    EXPECT_GE(cancels, 1u) << "the module cancelled nothing on the host's connection";
    for (const auto& record : BusCalls(L"BusRelease"))
        EXPECT_NE(record.Text("handle"), hostHandle);

    // Waits up to 15 s, well past the 1.5 s delay; the request surviving the destroy is what this
    // checks.
    ASSERT_EQ(WaitForSingleObject(reply.arrived, 15000), WAIT_OBJECT_0) << "the host's request was dropped";
    EXPECT_EQ(reply.status, kStatusOk);
    EXPECT_THAT(reply.payload, HasSubstr(L"\"status\":false"));
    Standins::Faults(L"SettingsManager").Remove(Standins::Enc(property));
}

TEST_F(VintaroEntries, DirectMessagesRunOnTheCallingThreadWithAnyHeader)
{
    ModHost::ModuleHost host(VintaroOptions());
    ASSERT_TRUE(host.Open());
    // A version-1 header with a made-up total size, a default header, and no header at all: each
    // must be accepted.
    Ferrolink::Header version1 = Ferrolink::NewHeader();
    version1.version = 1;
    version1.totalSize = 100;
    const Ferrolink::Header version2 = Ferrolink::NewHeader();
    const Ferrolink::Header* headers[] = {nullptr, &version1, &version2};
    for (const Ferrolink::Header* header : headers)
        EXPECT_EQ(host.SendDirect(kIsSetRequest, L"", header), kStatusOk);
    // Three answers, one per header, show each direct message was handled.
    ASSERT_TRUE(WaitForPublished(host, kIsSetAnswer, 3));
    // A name no subscription matches is dropped quietly.
    EXPECT_EQ(host.SendDirect(L"Core.ParentalControls.NoSuchRequest", L"{}"), kStatusOk);

    // The protection-state query enters a single-threaded apartment on the calling thread.
    EXPECT_EQ(host.SendDirect(L"Core.ParentalControls.RefreshState", L"{}"), kStatusOk);
    ASSERT_TRUE(WaitForPublished(host, L"Core.ParentalControls.State", 1));
    EXPECT_THAT(Published(host, L"Core.ParentalControls.State")[0].payload, HasSubstr(L"\"state\":"));
    // After quiescing there are exactly three answers, so neither the unmatched name nor the state
    // query produced another.
    ASSERT_TRUE(host.Quiesce());
    EXPECT_EQ(Published(host, kIsSetAnswer).size(), 3u);
    EXPECT_TRUE(host.Close());
}

TEST_F(VintaroEntries, TwentyLoadStartStopUnloadCyclesInOneProcess)
{
    for (int cycle = 0; cycle < 20; ++cycle) {
        SCOPED_TRACE(cycle);
        // Odd cycles use the host's connection, so the two forms alternate across the 20 cycles.
        ModHost::ModuleHost host(VintaroOptions(cycle % 2 == 1));
        ASSERT_TRUE(host.Open());
        ASSERT_EQ(host.Send(kIsSetRequest, L"{}"), kStatusOk);
        ASSERT_TRUE(WaitForPublished(host, kIsSetAnswer, 1));
        ASSERT_TRUE(host.Quiesce());
        // Exactly one answer per cycle shows that no subscription left by an earlier cycle's
        // module still answers.
        EXPECT_EQ(Published(host, kIsSetAnswer).size(), 1u);
        ASSERT_TRUE(host.Close());
        // The DLL must be unloaded after each Close, so every cycle loads it afresh.
        ASSERT_EQ(GetModuleHandleW(VintaroPath().c_str()), nullptr);
    }
}

}  // namespace
