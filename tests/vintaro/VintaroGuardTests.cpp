// The entry table's guard and calling order around module objects of the tests' own (the
// entries compiled into this test): a handler or step that throws becomes
// MODULE_STATUS_UNKNOWN_EXCEPTION, and a module that is not a BaseModule gets only its own steps.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "BaseModule.h"
#include "ModuleFunctions.h"

namespace {

using namespace Halden;

// A module whose one subscription throws, and whose steps throw on request.
class ThrowingModule : public BaseModule {
public:
    ThrowingModule() : BaseModule(nullptr) {}
    bool throwOnInitialize = false;
    ModuleStatus startStatus = MODULE_STATUS_SUCCESS;

    ModuleStatus initialize() override
    {
        if (throwOnInitialize)
            throw std::runtime_error("initialize failed");
        return MODULE_STATUS_SUCCESS;
    }
    ModuleStatus start() override
    {
        const DWORD status = subscribe(L"Tests.Throw", [](std::shared_ptr<Message>) -> DWORD {
            throw std::runtime_error("the handler failed");
        });
        return status != MODULE_STATUS_SUCCESS ? status : startStatus;
    }
};

// Not a BaseModule: no bus, only its own steps.
class PlainModule : public Module {
public:
    int initialized = 0;
    ModuleStatus initialize() override { return ++initialized, MODULE_STATUS_SUCCESS; }
    ModuleStatus start() override { return MODULE_STATUS_SUCCESS; }
    ModuleStatus stop() override { return MODULE_STATUS_SUCCESS; }
    ModuleStatus uninitialize() override { return MODULE_STATUS_SUCCESS; }
};

ModuleHandle* HandleFor(Module* module)
{
    return new ModuleHandle{deleteModule, module, ModuleLifeState::Created};
}

ModuleStatus InitializeOwnBus(const ModuleEntryTable& t, ModuleHandle* handle)
{
    return t.InitializeModule(handle, L"Tests", L"Second", 0, nullptr, nullptr, nullptr, nullptr);
}

TEST(VintaroEntryGuard, AThrowingHandlerUnderDirectMessageBecomesUnknownException)
{
    const ModuleEntryTable& t = *CreateObject();
    ModuleHandle* handle = HandleFor(new ThrowingModule);
    ASSERT_EQ(InitializeOwnBus(t, handle), MODULE_STATUS_SUCCESS);
    ASSERT_EQ(t.StartModule(handle), MODULE_STATUS_SUCCESS);
    EXPECT_EQ(t.DirectMessage(handle, nullptr, L"Tests.Throw", L"UI", L"{}"), MODULE_STATUS_UNKNOWN_EXCEPTION);
    // The module stays usable.
    EXPECT_EQ(t.DirectMessage(handle, nullptr, L"Tests.Other", L"UI", L"{}"), MODULE_STATUS_SUCCESS);
    EXPECT_EQ(t.StopModule(handle), MODULE_STATUS_SUCCESS);
    EXPECT_EQ(t.DestroyModule(handle), MODULE_STATUS_SUCCESS);
}

TEST(VintaroEntryGuard, AThrowingInitializeLeavesTheModuleUninitialised)
{
    const ModuleEntryTable& t = *CreateObject();
    auto* module = new ThrowingModule;
    module->throwOnInitialize = true;
    ModuleHandle* handle = HandleFor(module);
    EXPECT_EQ(InitializeOwnBus(t, handle), MODULE_STATUS_UNKNOWN_EXCEPTION);
    EXPECT_EQ(t.StartModule(handle), MODULE_STATUS_INVALID_STATE);
    EXPECT_EQ(t.DestroyModule(handle), MODULE_STATUS_SUCCESS);
}

TEST(VintaroEntryGuard, AFailedStartIsNotRepeatedButTheModuleCanStillBeTakenDown)
{
    const ModuleEntryTable& t = *CreateObject();
    auto* module = new ThrowingModule;
    module->startStatus = MODULE_STATUS_UNSUCCESSFUL;
    ModuleHandle* handle = HandleFor(module);
    ASSERT_EQ(InitializeOwnBus(t, handle), MODULE_STATUS_SUCCESS);
    EXPECT_EQ(t.StartModule(handle), MODULE_STATUS_UNSUCCESSFUL);
    // A second start would subscribe again what the first left in place.
    EXPECT_EQ(t.StartModule(handle), MODULE_STATUS_INVALID_STATE);
    EXPECT_EQ(t.StopModule(handle), MODULE_STATUS_INVALID_STATE);
    EXPECT_EQ(t.UninitializeModule(handle), MODULE_STATUS_SUCCESS);
    EXPECT_EQ(t.DestroyModule(handle), MODULE_STATUS_SUCCESS);
}

TEST(VintaroEntryGuard, AModuleThatIsNotABaseModuleGetsOnlyItsOwnSteps)
{
    const ModuleEntryTable& t = *CreateObject();
    auto* module = new PlainModule;
    ModuleHandle* handle = HandleFor(module);
    EXPECT_EQ(InitializeOwnBus(t, handle), MODULE_STATUS_SUCCESS);
    EXPECT_EQ(module->initialized, 1);
    EXPECT_EQ(t.StartModule(handle), MODULE_STATUS_SUCCESS);
    // No base, no subscriptions: the message is dropped.
    EXPECT_EQ(t.DirectMessage(handle, nullptr, L"Tests.Throw", L"UI", L"{}"), MODULE_STATUS_SUCCESS);
    EXPECT_EQ(t.DestroyModule(handle), MODULE_STATUS_SUCCESS);
}

// The property pairs reach the module in order; a key that comes again keeps its first value.
TEST(VintaroEntryGuard, InitialisationKeepsTheFirstValueOfARepeatedPropertyKey)
{
    const ModuleEntryTable& t = *CreateObject();
    auto* module = new BaseModule(nullptr);
    ModuleHandle* handle = HandleFor(module);
    const wchar_t* keys[] = {L"a", L"b", L"a", L"c", L"b"};
    const wchar_t* values[] = {L"1", L"2", L"3", L"", L"5"};
    ASSERT_EQ(t.InitializeModule(handle, L"Tests", L"Second", 5, keys, values, nullptr, nullptr),
              MODULE_STATUS_SUCCESS);
    EXPECT_EQ(module->getProperties(), (BaseModule::PropertyMap{{L"a", L"1"}, {L"b", L"2"}, {L"c", L""}}));
    EXPECT_EQ(t.DestroyModule(handle), MODULE_STATUS_SUCCESS);
}

TEST(VintaroEntryGuard, DestroyFreesAHandleWithoutAModule)
{
    const ModuleEntryTable& t = *CreateObject();
    ModuleHandle* handle = HandleFor(nullptr);
    EXPECT_EQ(t.StartModule(handle), MODULE_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(t.DestroyModule(handle), MODULE_STATUS_SUCCESS);
}

TEST(VintaroEntryGuard, CreateObjectHandsOutOneTableAndTheVersions)
{
    EXPECT_EQ(CreateObject(), CreateObject());
    EXPECT_EQ(GetVersionNum(), 2001000u);
    EXPECT_STREQ(GetVersionStr(), "2.1.0");
}

}  // namespace
