// The module framework base: what initialisation keeps and refuses, forwarding to the bus,
// the refusals before a bus exists, direct delivery to the bus client's subscriptions, and
// the host's module-manager access.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "BaseModule.h"
#include "MessageBusClient.h"
#include "sdk/FakeTransport.h"
#include "sdk/LogCapture.h"

using namespace Halden;
using namespace SdkTest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using std::chrono::milliseconds;

namespace {

// A shim with no handle and no callback; enough for baseInitialize, which only refuses a null
// manager.
std::shared_ptr<internal::ModuleManagerShim> NewManager()
{
    return std::make_shared<internal::ModuleManagerShim>(nullptr, nullptr);
}

class BaseModuleTest : public ::testing::Test {
protected:
    // FakeProcess(1) puts the bus client in session 1, which the session-filter test relies on;
    // TakeLogs discards what construction logged so each test sees only its own lines.
    void SetUp() override
    {
        transport = std::make_shared<FakeTransport>();
        bus = std::make_shared<MessageBusClient>(transport, std::make_shared<FakeProcess>(1));
        TakeLogs();
    }

    std::shared_ptr<FakeTransport> transport;
    std::shared_ptr<MessageBusClient> bus;
    // Built with a null container, yet getContainer() is dereferenced below, so the module then
    // has a container of its own.
    BaseModule module{nullptr};
};

TEST_F(BaseModuleTest, EveryBusOperationIsRefusedBeforeTheModuleHasABus)
{
    auto message = Message::create(L"A", L"GVS", L"{}");
    std::shared_ptr<Reply> reply;
    auto handler = [](std::shared_ptr<Message>) -> DWORD { return 0; };
    auto replyHandler = [](std::shared_ptr<Reply>) {};
    // Every bus operation gives MODULE_STATUS_INVALID_STATE while the module has no bus; gathering
    // the results checks each form, including both request overloads.
    const DWORD answers[] = {
        module.publish(message),
        module.publishEx(message),
        module.request(message, replyHandler, milliseconds(1)),
        module.request(message, reply, milliseconds(1)),
        module.requestEx(message, replyHandler, milliseconds(1)),
        module.requestEx(message, reply, milliseconds(1)),
        module.subscribe(L"A", L"a", handler),
        module.subscribe(L"A", handler),
        module.subscribeSession(L"A", L"a", handler),
        module.subscribeSession(L"A", handler),
        module.subscribeFilter(L"A.*", L"a", handler),
        module.subscribeFilter(L"A.*", handler),
        module.subscribeFilterSession(L"A.*", L"a", handler),
        module.subscribeFilterSession(L"A.*", handler),
        module.unsubscribe(L"a"),
    };
    for (DWORD answer : answers)
        EXPECT_EQ(MODULE_STATUS_INVALID_STATE, answer);
    // The reply out-parameter is left null when the request is refused.
    EXPECT_EQ(nullptr, reply);

    // Of all these refusals only directMessage logs, so the log holds exactly this one line.
    EXPECT_EQ(MODULE_STATUS_INVALID_STATE, module.directMessage(message));
    EXPECT_THAT(TakeLogLines(), ElementsAre("4:BaseModule:Halden::BaseModule::directMessage:Failed to process direct "
                                            "message. Invalid message bus client."));
    // The module's own steps do nothing and succeed.
    EXPECT_EQ(0u, module.initialize());
    EXPECT_EQ(0u, module.start());
    EXPECT_EQ(0u, module.stop());
    EXPECT_EQ(0u, module.uninitialize());
}

TEST_F(BaseModuleTest, AMissingManagerIsRefusedAfterTheNamesAndPropertiesAreTaken)
{
    const BaseModule::PropertyMap properties{{L"k", L"v"}};
    // Refused with MODULE_STATUS_INVALID_PARAMETER, but the names and properties are stored first;
    // neither a manager nor a bus is kept, and nothing is registered in the container.
    EXPECT_EQ(MODULE_STATUS_INVALID_PARAMETER, module.baseInitialize(L"Vintaro", L"Second", properties, nullptr, bus));
    EXPECT_THAT(TakeLogLines(), ElementsAre("4:BaseModule:Halden::BaseModule::baseInitialize:Invalid module manager "
                                            "object passed to base initialize."));
    EXPECT_EQ(L"Vintaro", module.getName());
    EXPECT_EQ(L"Second", module.getSecondName());
    EXPECT_EQ(properties, module.getProperties());
    EXPECT_EQ(nullptr, module.getModuleManager());
    EXPECT_EQ(nullptr, module.getMessageBus());
    EXPECT_FALSE(module.getContainer()->isRegistered<MessageBus>());
}

TEST_F(BaseModuleTest, AMissingBusIsRefusedButTheManagerIsKept)
{
    auto manager = NewManager();
    // First initialisation with a bus, so the refusal below can be seen to leave it in place.
    ASSERT_EQ(0u, module.baseInitialize(L"First", L"", {{L"old", L"1"}}, NewManager(), bus));
    auto registered = module.resolve<MessageBus>();
    TakeLogs();

    // A null bus is refused after the name, properties and manager have been replaced; only the
    // bus stays the earlier one.
    EXPECT_EQ(MODULE_STATUS_INVALID_PARAMETER, module.baseInitialize(L"Second", L"", {}, manager, nullptr));
    EXPECT_THAT(TakeLogLines(), ElementsAre("4:BaseModule:Halden::BaseModule::baseInitialize:Invalid message bus "
                                            "object passed to base initialize."));
    EXPECT_EQ(L"Second", module.getName());
    EXPECT_THAT(module.getProperties(), IsEmpty());
    EXPECT_EQ(manager, module.getModuleManager());
    // The earlier bus stays in place, in the module and in the container.
    EXPECT_EQ(bus, module.getMessageBus());
    EXPECT_EQ(registered, module.resolve<MessageBus>());

    // On a module never initialised, the same refusal stores the manager, leaves the bus null and
    // registers nothing.
    BaseModule fresh(nullptr);
    EXPECT_EQ(MODULE_STATUS_INVALID_PARAMETER, fresh.baseInitialize(L"N", L"", {}, manager, nullptr));
    EXPECT_EQ(manager, fresh.getModuleManager());
    EXPECT_EQ(nullptr, fresh.getMessageBus());
    EXPECT_FALSE(fresh.getContainer()->isRegistered<MessageBus>());
}

TEST_F(BaseModuleTest, ASecondInitialisationReplacesTheBusInTheModuleAndTheContainer)
{
    // A container passed in is the one the module uses, so registrations made by baseInitialize
    // are visible through it.
    auto container = std::make_shared<Vantor::IOCContainer>();
    BaseModule shared(container);
    EXPECT_EQ(container, shared.getContainer());
    auto secondBus = std::make_shared<MessageBusClient>(std::make_shared<FakeTransport>(),
                                                        std::make_shared<FakeProcess>(1));
    TakeLogs();
    ASSERT_EQ(0u, shared.baseInitialize(L"A", L"", {}, NewManager(), bus));
    EXPECT_EQ(bus, container->resolve<MessageBus>());
    // A second successful initialisation replaces the registration; no log line is written for it.
    ASSERT_EQ(0u, shared.baseInitialize(L"B", L"", {}, NewManager(), secondBus));
    EXPECT_EQ(secondBus, shared.getMessageBus());
    EXPECT_EQ(secondBus, shared.resolve<MessageBus>());
    EXPECT_THAT(TakeLogLines(), IsEmpty());
}

TEST_F(BaseModuleTest, BusOperationsReachTheModulesBus)
{
    // publish and publishEx reach the transport as non-ex and ex calls; requestEx passes its
    // timeout in milliseconds and fills reply.
    ASSERT_EQ(0u, module.baseInitialize(L"M", L"", {}, NewManager(), bus));
    auto message = Message::create(L"Core.ParentalControls.State", L"GVS", L"{}");
    EXPECT_EQ(0u, module.publish(message));
    // The fake answers the next publish with this result, and publishEx returns it unchanged.
    transport->publishResults = {MODULE_STATUS_NO_SUBSCRIBERS};
    EXPECT_EQ(MODULE_STATUS_NO_SUBSCRIBERS, module.publishEx(message));
    std::shared_ptr<Reply> reply;
    EXPECT_EQ(0u, module.requestEx(message, reply, milliseconds(250)));
    auto handler = [](std::shared_ptr<Message>) -> DWORD { return 0; };
    EXPECT_EQ(0u, module.subscribe(L"Exact", handler));
    EXPECT_EQ(0u, module.subscribeFilter(L"Core\\..*", L"alias", handler));
    EXPECT_EQ(0u, module.unsubscribe(L"alias"));

    // Two publishes, one ex request, two subscriptions in call order, one unsubscribe by alias.
    ASSERT_EQ(2u, transport->published.size());
    EXPECT_FALSE(transport->published[0].ex);
    EXPECT_TRUE(transport->published[1].ex);
    ASSERT_EQ(1u, transport->requests.size());
    EXPECT_TRUE(transport->requests[0].ex);
    EXPECT_EQ(250u, transport->requests[0].timeoutMs);
    ASSERT_NE(nullptr, reply);
    ASSERT_EQ(2u, transport->subscriptions.size());
    EXPECT_EQ(L"Exact", transport->subscriptions[0].first);
    EXPECT_EQ(L"Core\\..*", transport->subscriptions[1].first);
    EXPECT_EQ(1u, transport->unsubscribed.size());
}

// Each subscription form of the module reaches the bus client as that same form: the session
// forms, with or without an alias, let only the process's own session through.
TEST_F(BaseModuleTest, SessionFormsKeepTheirSessionFilter)
{
    ASSERT_EQ(0u, module.baseInitialize(L"M", L"", {}, NewManager(), bus));
    struct Form {
        const char* name;
        std::function<DWORD(MessageHandler)> subscribe;
        bool sessionFiltered;
    };
    const Form forms[] = {
        {"subscribe", [&](MessageHandler h) { return module.subscribe(L"A", std::move(h)); }, false},
        {"subscribe with alias", [&](MessageHandler h) { return module.subscribe(L"A", L"a", std::move(h)); }, false},
        {"subscribeFilter", [&](MessageHandler h) { return module.subscribeFilter(L"A.*", std::move(h)); }, false},
        {"subscribeFilter with alias",
         [&](MessageHandler h) { return module.subscribeFilter(L"A.*", L"a", std::move(h)); }, false},
        {"subscribeSession", [&](MessageHandler h) { return module.subscribeSession(L"A", std::move(h)); }, true},
        {"subscribeSession with alias",
         [&](MessageHandler h) { return module.subscribeSession(L"A", L"a", std::move(h)); }, true},
        {"subscribeFilterSession",
         [&](MessageHandler h) { return module.subscribeFilterSession(L"A.*", std::move(h)); }, true},
        {"subscribeFilterSession with alias",
         [&](MessageHandler h) { return module.subscribeFilterSession(L"A.*", L"a", std::move(h)); }, true},
    };
    // Sets the session id in header extension 2; FakeProcess(1) makes session 1 the process's own.
    auto fromSession = [](uint32_t session) {
        auto message = Message::create(L"A", L"Other", L"{}");
        message->getHeader()->getExtension(2)->sessionId = session;
        return message;
    };
    // For each form, a delivery from session 2 then one from session 1; only session-filtered
    // forms drop the first.
    for (const Form& form : forms) {
        int calls = 0;
        ASSERT_EQ(0u, form.subscribe([&calls](std::shared_ptr<Message>) -> DWORD { return ++calls, 0; }))
            << form.name;
        // The context of the subscription just made, used to deliver as the transport would.
        void* context = transport->subscriptions.back().second;
        transport->Deliver(context, fromSession(2));
        EXPECT_EQ(form.sessionFiltered ? 0 : 1, calls) << form.name << ": another session";
        transport->Deliver(context, fromSession(1));
        EXPECT_EQ(form.sessionFiltered ? 1 : 2, calls) << form.name << ": own session";
    }
}

// Same alias for all four; the exact name and the pattern match, while the names differing by a
// suffix or by case do not, so exact matching is case-sensitive and whole-name.
TEST_F(BaseModuleTest, DirectMessagesReachExactAndPatternSubscriptionsInOrderOnTheCallersThread)
{
    ASSERT_EQ(0u, module.baseInitialize(L"M", L"", {}, NewManager(), bus));
    std::vector<std::string> order;
    const DWORD caller = GetCurrentThreadId();
    auto record = [&](const char* what) {
        // Checks the handler runs on the test thread, so directMessage calls it synchronously.
        return [&order, what, caller](std::shared_ptr<Message> message) -> DWORD {
            EXPECT_EQ(caller, GetCurrentThreadId());
            EXPECT_EQ(L"{\"x\":1}", message->getPayload());
            order.push_back(what);
            // Though each handler fails, directMessage still returns 0.
            return MODULE_STATUS_UNSUCCESSFUL;  // handler results do not reach the host
        };
    };
    ASSERT_EQ(0u, module.subscribe(L"Core.ParentalControls.RefreshState", L"requests", record("exact")));
    ASSERT_EQ(0u, module.subscribeFilter(L"Core\\.ParentalControls\\..*", L"requests", record("pattern")));
    ASSERT_EQ(0u, module.subscribe(L"Core.ParentalControls.RefreshStateX", L"requests", record("other name")));
    ASSERT_EQ(0u, module.subscribe(L"core.parentalcontrols.refreshstate", L"requests", record("other case")));

    EXPECT_EQ(0u, module.directMessage(Message::create(L"Core.ParentalControls.RefreshState", L"Host", L"{\"x\":1}")));
    EXPECT_THAT(order, ElementsAre("exact", "pattern"));
    // Direct delivery publishes nothing on the transport.
    EXPECT_TRUE(transport->published.empty());
    EXPECT_THAT(TakeLogLines(), IsEmpty());

    // A null message is the client's refusal, logged with the module's name.
    EXPECT_EQ(MODULE_STATUS_INVALID_PARAMETER, module.directMessage(nullptr));
    // The log line gives the status name followed by its decimal value.
    EXPECT_THAT(TakeLogLines(), ElementsAre("4:BaseModule:Halden::BaseModule::directMessage:Failed to process direct "
                                            "message. Module: M. Module Status: "
                                            "MODULE_STATUS_INVALID_PARAMETER(2147483656)"));
}

TEST_F(BaseModuleTest, ABusThatIsNoBusClientCannotTakeDirectMessages)
{
    // A BaseModule is itself accepted as a MessageBus; directMessage needs a bus client and
    // returns MODULE_STATUS_INVALID_STATE otherwise.
    auto forwarding = std::make_shared<BaseModule>(nullptr);  // a MessageBus of another kind
    ASSERT_EQ(0u, module.baseInitialize(L"M", L"", {}, NewManager(), forwarding));
    EXPECT_EQ(MODULE_STATUS_INVALID_STATE, module.directMessage(Message::create(L"A", L"", L"")));
}

TEST(ModuleManagerShim, CallPassesTheHandleTheFirstAndTheThirdArgument)
{
    // Static because the lambda must not capture to convert to the callback's function-pointer
    // type.
    static std::vector<void*> seen;
    auto callback = [](void* manager, void* first, void* second, void* third) -> intptr_t {
        seen = {manager, first, second, third};
        return 42;
    };
    int handle = 0;
    internal::ModuleManagerShim shim(&handle, callback);
    auto arg = [](intptr_t value) { return reinterpret_cast<void*>(value); };
    EXPECT_EQ(42, shim.call(arg(1), arg(2), arg(3)));
    // The handle comes first, then the first argument, a null in place of the second, then the
    // third.
    EXPECT_THAT(seen, ElementsAre(&handle, arg(1), nullptr, arg(3)));

    internal::ModuleManagerShim withoutCallback(&handle, nullptr);
    // With no callback, call returns 0 without calling anything.
    EXPECT_EQ(0, withoutCallback.call(arg(1), arg(2), arg(3)));
}

}  // namespace
