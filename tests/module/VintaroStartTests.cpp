// The module object's start: the settings manager it needs, the eleven requests subscribed in
// catalogue order, and a refused subscription that stops the rest.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "MessageBusClient.h"
#include "SettingsManagerClient.h"
#include "VintaroImpl.h"
#include "sdk/FakeTransport.h"
#include "sdk/LogCapture.h"

using namespace Halden;
using SdkTest::TakeLogLines;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The eleven request names in the order start must subscribe them. Tests compare the fake
// transport's recorded subscriptions with this vector, so both the count and the order matter.
const std::vector<std::wstring> kCatalogue = {
    L"Core.ParentalControls.RefreshState",          L"Core.ParentalControls.RefreshAdminPasswordIsSet",
    L"Core.ParentalControls.SetAdminPassword",      L"Core.ParentalControls.ChangeAdminPassword",
    L"Core.ParentalControls.VerifyAdminPassword",   L"Core.ParentalControls.RefreshAdminPasswordHint",
    L"Core.ParentalControls.SetGVSProtection",      L"Core.ParentalControls.RefreshGVSUser",
    L"Core.ParentalControls.UpdateGVSProtection",   L"Core.ParentalControls.RemoveGVSUser",
    L"Core.ParentalControls.UnprotectGVSUser",
};

class VintaroStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A new transport is made for each test, so subscriptions recorded in one test never reach
        // the next.
        transport = std::make_shared<SdkTest::FakeTransport>();
        auto bus = std::make_shared<MessageBusClient>(transport, std::make_shared<SdkTest::FakeProcess>(1));
        // ASSERT stops SetUp, and with it the test, if initialization fails, so start is never
        // exercised on a module that did not initialize.
        ASSERT_EQ(0u, module.baseInitialize(L"VintaroTest", L"", {},
                                            std::make_shared<internal::ModuleManagerShim>(nullptr, nullptr), bus));
        // Drains the lines logged during initialization, so each test's log checks see only what
        // start writes.
        TakeLogLines();
    }

    // A settings-manager client over the fake bus: start only needs to find one.
    void RegisterSettingsManager()
    {
        // The client is built on the module's own bus and registered unnamed. Start succeeds only
        // when it can resolve this registration.
        auto client = std::make_shared<SettingsManagerClient>(module.getMessageBus());
        module.getContainer()->registerInstance<SettingsManagerClient>(Vantor::kUnnamedRegistration, client);
    }

    std::vector<std::wstring> SubscribedNames() const
    {
        std::vector<std::wstring> names;
        // Only the name (first) of each recorded subscription is kept, in the transport's stored
        // order.
        for (const auto& subscription : transport->subscriptions)
            names.push_back(subscription.first);
        return names;
    }

    std::shared_ptr<SdkTest::FakeTransport> transport;
    VintaroImpl module{nullptr, nullptr};
};

TEST_F(VintaroStart, SubscribesTheElevenRequestsInCatalogueOrder)
{
    RegisterSettingsManager();
    EXPECT_EQ(0u, module.start());
    EXPECT_EQ(kCatalogue, SubscribedNames());
    EXPECT_THAT(TakeLogLines(), IsEmpty());
}

TEST_F(VintaroStart, WithoutASettingsManagerNothingIsSubscribed)
{
    // Without a registered settings manager, start fails before any subscription is attempted and
    // logs one level-4 line.
    EXPECT_EQ(MODULE_STATUS_UNSUCCESSFUL, module.start());
    EXPECT_THAT(SubscribedNames(), IsEmpty());
    EXPECT_THAT(TakeLogLines(),
                ElementsAre("4:VintaroImpl:Halden::VintaroImpl::start:Failed to obtain the Setting Manager"));
}

TEST_F(VintaroStart, ARefusedSubscriptionStopsTheRestAndKeepsTheEarlierOnes)
{
    RegisterSettingsManager();
    // Results are handed out per attempt: the first four get nonzero ids, and the fifth gets 0,
    // which start treats as a refusal. Names one to five are recorded, the fifth being
    // VerifyAdminPassword, and the other six are never tried.
    transport->subscribeResults = {100, 101, 102, 103, 0};
    EXPECT_EQ(MODULE_STATUS_UNSUCCESSFUL, module.start());
    // Attempted in order up to the refused fifth.
    EXPECT_EQ(std::vector<std::wstring>(kCatalogue.begin(), kCatalogue.begin() + 5), SubscribedNames());
    const auto lines = TakeLogLines();
    // Guards lines.back(), which is undefined on an empty vector.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("4:VintaroImpl:Halden::VintaroImpl::start:Failed subscribe Core.ParentalControls.VerifyAdminPassword",
              lines.back());
}

}  // namespace
