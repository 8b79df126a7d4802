/*
 * Implements the library's C entry table over a ModuleHandle that owns one module. NewModule
 * builds the handle from createModule, and DestroyModule frees both. The two Initialize forms,
 * StartModule, StopModule and UninitializeModule advance ModuleLifeState. DirectMessage hands the
 * host's texts to a BaseModule as a Message. Each entry that takes an existing handle first checks
 * the handle, then its texts, then (except DestroyModule) the life state, and only then runs the
 * module step inside Guarded, which turns an escaping exception into a status. CreateObject gives
 * out the static table, and the version exports return header constants.
 */
#include "ModuleFunctions.h"

#include <memory>
#include <new>
#include <string>
#include <utility>

#include "BaseModule.h"
#include "IOCContainer.h"
#include "Logging.h"
#include "MessageBusClient.h"
#include "MessageBusShimImpl.h"
#include "SettingsManager.h"
#include "SettingsManagerClient.h"
#include "VintaroImpl.h"
#include "message/Message.h"

namespace Halden {
namespace {

constexpr wchar_t kLogFile[] = L"ModuleFunctions";
constexpr wchar_t kInvalidHandle[] = L"Invalid handle.";

// Labels the state for InState's log text; a value outside the five enumerators falls past the
// switch to "unknown".
const wchar_t* StateName(ModuleLifeState state)
{
    switch (state) {
    case ModuleLifeState::Created:
        return L"created";
    case ModuleLifeState::Initialized:
        return L"initialized";
    case ModuleLifeState::Started:
        return L"started";
    case ModuleLifeState::Stopped:
        return L"stopped";
    case ModuleLifeState::Uninitialized:
        return L"uninitialized";
    }
    return L"unknown";
}

// Runs an entry's body: any exception that leaves it becomes MODULE_STATUS_UNKNOWN_EXCEPTION.
template <typename Body>
ModuleStatus Guarded(Body&& body) noexcept
{
    // The catch-all lets any exception type, not only std::exception, become a status, so none
    // leaves a noexcept entry.
    try {
        return body();
    } catch (...) {
        return MODULE_STATUS_UNKNOWN_EXCEPTION;
    }
}

// Both pointers must be set; the entry's name goes into the log so the refused call can be told
// apart.
bool ValidHandle(const ModuleHandle* handle, const wchar_t* entry)
{
    if (handle != nullptr && handle->module != nullptr)
        return true;
    VLOG(4, kLogFile, entry, kInvalidHandle);
    return false;
}

// The host's calling order, checked before anything reaches the module or the bus.
bool InState(const ModuleHandle& handle, const wchar_t* entry, std::initializer_list<ModuleLifeState> allowed)
{
    // Accepts when the handle's state equals any listed state; an empty list would refuse every
    // state.
    for (const ModuleLifeState state : allowed)
        if (handle.state == state)
            return true;
    VLOG(4, kLogFile, entry, L"Called on a module that is %ls.", StateName(handle.state));
    return false;
}

// The texts the entries read are the host's to supply; a missing one is refused rather than
// read through a null pointer.
bool TextsPresent(const wchar_t* entry, std::initializer_list<const wchar_t*> texts)
{
    // Stops at the first null text and logs once, whatever its position in the list.
    for (const wchar_t* text : texts) {
        if (text == nullptr) {
            VLOG(4, kLogFile, entry, L"Invalid parameter.");
            return false;
        }
    }
    return true;
}

bool PropertiesPresent(const wchar_t* entry, uint32_t count, const wchar_t* const* keys,
                       const wchar_t* const* values)
{
    // With count 0 the arrays are never read, so null key and value arrays are accepted.
    if (count == 0)
        return true;
    // For example, count 2 with a null values array is refused through TextsPresent, giving the
    // same log and false as a null element.
    if (keys == nullptr || values == nullptr)
        return TextsPresent(entry, {nullptr});
    for (uint32_t i = 0; i < count; ++i)
        if (!TextsPresent(entry, {keys[i], values[i]}))
            return false;
    return true;
}

using BusMaker = std::shared_ptr<MessageBus> (*)(void* busHandle, const BusFunctionTable* busFunctions);

// Ignores the host's bus arguments; the client makes its own connection.
std::shared_ptr<MessageBus> OwnBus(void*, const BusFunctionTable*)
{
    return std::make_shared<MessageBusClient>();
}

// Routes the client through the host's handle and function table.
std::shared_ptr<MessageBus> HostBus(void* busHandle, const BusFunctionTable* busFunctions)
{
    return std::make_shared<MessageBusClient>(std::make_shared<MessageBusShimImpl>(busHandle, busFunctions),
                                              nullptr);
}

// Both initialisation forms; they differ only in where the module's bus connection comes from.
ModuleStatus Initialize(const wchar_t* entry, ModuleHandle* handle, const wchar_t* moduleName,
                        const wchar_t* secondName, uint32_t propertyCount, const wchar_t* const* propertyKeys,
                        const wchar_t* const* propertyValues, void* managerHandle,
                        internal::ModuleManagerShim::ManagerCallback managerCallback, BusMaker makeBus,
                        void* busHandle, const BusFunctionTable* busFunctions)
{
    // Checks run in this order, so a null text is reported as INVALID_PARAMETER even when the
    // state is also wrong.
    if (!ValidHandle(handle, entry))
        return MODULE_STATUS_INVALID_PARAMETER;
    if (!TextsPresent(entry, {moduleName, secondName}) ||
        !PropertiesPresent(entry, propertyCount, propertyKeys, propertyValues))
        return MODULE_STATUS_INVALID_PARAMETER;
    if (!InState(*handle, entry, {ModuleLifeState::Created}))
        return MODULE_STATUS_INVALID_STATE;
    return Guarded([&]() -> ModuleStatus {
        // Only a BaseModule gets properties, the manager shim and a bus connection; any other
        // Module goes straight to its own initialize().
        if (auto* base = dynamic_cast<BaseModule*>(handle->module)) {
            BaseModule::PropertyMap properties;
            for (uint32_t i = 0; i < propertyCount; ++i)
                properties.emplace(propertyKeys[i], propertyValues[i]);
            auto manager = std::make_shared<internal::ModuleManagerShim>(managerHandle, managerCallback);
            // The bus connection is made here, once per call that reaches this point.
            const ModuleStatus status =
                base->baseInitialize(moduleName, secondName, properties, manager, makeBus(busHandle, busFunctions));
            // A base failure skips the module's initialize() and leaves the state Created, so the
            // host may call an Initialize entry again.
            if (status != MODULE_STATUS_SUCCESS) {
                VLOG(4, kLogFile, entry, L"Failed to initialize base module. Error code %lu.",
                     static_cast<unsigned long>(status));
                return status;
            }
        }
        const ModuleStatus status = handle->module->initialize();
        // Only success moves to Initialized; any other status leaves Created, which the next
        // Initialize call still accepts.
        if (status == MODULE_STATUS_SUCCESS)
            handle->state = ModuleLifeState::Initialized;
        return status;
    });
}

// On any failure *handleOut is left as the caller set it.
ModuleStatus NewModule(ModuleHandle** handleOut, const wchar_t* moduleName)
{
    if (handleOut == nullptr) {
        VLOG(4, kLogFile, L"NewModule", L"Invalid handle address.");
        return MODULE_STATUS_INVALID_PARAMETER;
    }
    return Guarded([&]() -> ModuleStatus {
        // The logging front end keeps its own copy of the name.
        if (moduleName != nullptr && moduleName[0] != L'\0')
            SetLoggingParams(nullptr, moduleName, nullptr, nullptr, 0);
        VintaroImpl* created = nullptr;
        // The factory's status is passed back unchanged when it is not success.
        const ModuleStatus status = createModule(&created);
        if (status != MODULE_STATUS_SUCCESS)
            return status;
        // Owns the module until the handle exists: if allocating the handle throws, the module is
        // deleted here and Guarded reports UNKNOWN_EXCEPTION.
        std::unique_ptr<Module> module(created);
        auto* handle = new ModuleHandle{deleteModule, module.get(), ModuleLifeState::Created};
        // Released only after the handle holds the pointer, so exactly one owner exists at every
        // step.
        module.release();
        *handleOut = handle;
        return MODULE_STATUS_SUCCESS;
    });
}

// Accepted in any life state, including Started, since no InState check is made.
ModuleStatus DestroyModule(ModuleHandle* handle)
{
    if (handle == nullptr) {
        VLOG(4, kLogFile, L"DestroyModule", kInvalidHandle);
        return MODULE_STATUS_INVALID_PARAMETER;
    }
    return Guarded([&]() -> ModuleStatus {
        // The handle is deleted on scope exit even if the deleter throws.
        std::unique_ptr<ModuleHandle> owned(handle);
        // The pointer is cleared before the deleter runs, so the handle never holds a deleted
        // module.
        if (owned->module != nullptr)
            owned->deleter(std::exchange(owned->module, nullptr));
        return MODULE_STATUS_SUCCESS;
    });
}

ModuleStatus InitializeModule(ModuleHandle* handle, const wchar_t* moduleName, const wchar_t* secondName,
                              uint32_t propertyCount, const wchar_t* const* propertyKeys,
                              const wchar_t* const* propertyValues, void* managerHandle,
                              internal::ModuleManagerShim::ManagerCallback managerCallback)
{
    // The original form takes no bus arguments, so OwnBus gets nulls.
    return Initialize(L"InitializeModule", handle, moduleName, secondName, propertyCount, propertyKeys,
                      propertyValues, managerHandle, managerCallback, &OwnBus, nullptr, nullptr);
}

ModuleStatus InitializeModuleV2(ModuleHandle* handle, const wchar_t* moduleName, const wchar_t* secondName,
                                uint32_t propertyCount, const wchar_t* const* propertyKeys,
                                const wchar_t* const* propertyValues, void* managerHandle,
                                internal::ModuleManagerShim::ManagerCallback managerCallback, void* busHandle,
                                const BusFunctionTable* busFunctions)
{
    // Identical to the original form except that the module's bus goes through the host's handle
    // and table.
    return Initialize(L"InitializeModuleV2", handle, moduleName, secondName, propertyCount, propertyKeys,
                      propertyValues, managerHandle, managerCallback, &HostBus, busHandle, busFunctions);
}

ModuleStatus StartModule(ModuleHandle* handle)
{
    if (!ValidHandle(handle, L"StartModule"))
        return MODULE_STATUS_INVALID_PARAMETER;
    if (!InState(*handle, L"StartModule", {ModuleLifeState::Initialized}))
        return MODULE_STATUS_INVALID_STATE;
    return Guarded([&]() -> ModuleStatus {
        // A failed start may leave some subscriptions in place, so it is not tried again.
        const ModuleStatus status = handle->module->start();
        // A failed start moves to Stopped, so StartModule is refused afterwards, while
        // UninitializeModule and DirectMessage are still accepted.
        handle->state = status == MODULE_STATUS_SUCCESS ? ModuleLifeState::Started : ModuleLifeState::Stopped;
        return status;
    });
}

ModuleStatus StopModule(ModuleHandle* handle)
{
    if (!ValidHandle(handle, L"StopModule"))
        return MODULE_STATUS_INVALID_PARAMETER;
    if (!InState(*handle, L"StopModule", {ModuleLifeState::Started}))
        return MODULE_STATUS_INVALID_STATE;
    return Guarded([&]() -> ModuleStatus {
        const ModuleStatus status = handle->module->stop();
        // Stopped whatever stop() answers; its status is only reported.
        handle->state = ModuleLifeState::Stopped;
        return status;
    });
}

ModuleStatus UninitializeModule(ModuleHandle* handle)
{
    if (!ValidHandle(handle, L"UninitializeModule"))
        return MODULE_STATUS_INVALID_PARAMETER;
    if (!InState(*handle, L"UninitializeModule", {ModuleLifeState::Initialized, ModuleLifeState::Stopped}))
        return MODULE_STATUS_INVALID_STATE;
    return Guarded([&]() -> ModuleStatus {
        const ModuleStatus status = handle->module->uninitialize();
        // Uninitialized whatever the status; from here only DestroyModule accepts the handle.
        handle->state = ModuleLifeState::Uninitialized;
        return status;
    });
}

ModuleStatus DirectMessage(ModuleHandle* handle, const MessageHeader* header, const wchar_t* name,
                           const wchar_t* source, const wchar_t* payload)
{
    if (!ValidHandle(handle, L"DirectMessage"))
        return MODULE_STATUS_INVALID_PARAMETER;
    if (!TextsPresent(L"DirectMessage", {name, source, payload}))
        return MODULE_STATUS_INVALID_PARAMETER;
    // Its subscriptions exist from a start until the module is destroyed.
    if (!InState(*handle, L"DirectMessage", {ModuleLifeState::Started, ModuleLifeState::Stopped}))
        return MODULE_STATUS_INVALID_STATE;
    return Guarded([&]() -> ModuleStatus {
        // An empty result is reported as NO_MEMORY without touching the header.
        const std::shared_ptr<Message> message = Message::create(name, source, payload);
        if (!message)
            return MODULE_STATUS_NO_MEMORY;
        message->getHeader()->assign(header);
        auto* base = dynamic_cast<BaseModule*>(handle->module);
        // A module that is not a BaseModule accepts the message and drops it, answering success.
        if (base == nullptr)
            return MODULE_STATUS_SUCCESS;
        return base->directMessage(message);
    });
}

// Aggregate initialisation is positional, so this order must match ModuleEntryTable's field order.
const ModuleEntryTable kEntryTable = {NewModule,  DestroyModule,      InitializeModule, StartModule,
                                      StopModule, UninitializeModule, DirectMessage,    InitializeModuleV2};

}  // namespace

ModuleStatus createModule(VintaroImpl** module)
{
    if (module == nullptr)
        return MODULE_STATUS_INVALID_PARAMETER;
    // Each module gets a new container; nothing is shared between modules through it.
    auto container = std::make_shared<Vantor::IOCContainer>();
    // One client with a bus connection of its own, under both of its types; an empty one when
    // it cannot be made, and the module then refuses to start.
    std::shared_ptr<SettingsManagerClient> settingsManager = SettingsManagerClient::getInstance();
    // The same instance goes under both registrations, so either lookup returns one client.
    container->registerInstance<SettingsManager>(Vantor::kUnnamedRegistration, settingsManager);
    container->registerInstance<SettingsManagerClient>(Vantor::kUnnamedRegistration, settingsManager);
    *module = new (std::nothrow) VintaroImpl(container, nullptr);
    // The nothrow placement gives null instead of throwing, which becomes UNSUCCESSFUL; *module is
    // null then.
    return *module != nullptr ? MODULE_STATUS_SUCCESS : MODULE_STATUS_UNSUCCESSFUL;
}

void deleteModule(Module* module)
{
    // Deletes through Module's virtual destructor, so the concrete module's destructor runs.
    delete module;
}

}  // namespace Halden

// Returns the same static table on every call; it stays valid while the library is loaded.
const Halden::ModuleEntryTable* CreateObject()
{
    return &Halden::kEntryTable;
}

// Returns the numeric constant from the header unchanged.
uint32_t GetVersionNum()
{
    return Halden::VINTARO_VERSION_NUM;
}

// Points at static storage, so the caller must not free it.
const char* GetVersionStr()
{
    return Halden::VINTARO_VERSION_STR;
}

void ReleaseObject()
{
    // The table is static: there is nothing to release.
}
