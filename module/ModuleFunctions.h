#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <initializer_list>

#include "BusLibrary.h"
#include "Module.h"
#include "ModuleManagerShim.h"
#include "message/MessageHeader.h"
#include "message/ModuleStatus.h"

namespace Halden {

class VintaroImpl;

// Where a module is in the host's calling order. Each entry but DestroyModule runs only in the
// states the order allows; any other call is refused with MODULE_STATUS_INVALID_STATE before
// it reaches the module or the bus.
enum class ModuleLifeState {
    Created,        // NewModule
    Initialized,    // InitializeModule or InitializeModuleV2 succeeded
    Started,        // StartModule succeeded
    Stopped,        // StopModule, or a StartModule that failed (its subscriptions may stay)
    Uninitialized,  // UninitializeModule
};

// What NewModule hands the host and every other entry takes back; opaque to the host. It owns
// the module from NewModule to DestroyModule.
struct ModuleHandle {
    std::function<void(Module*)> deleter;
    Module* module = nullptr;
    ModuleLifeState state = ModuleLifeState::Created;
};

// The eight entries, in the order of the table that CreateObject hands out.
struct ModuleEntryTable {
    ModuleStatus (*NewModule)(ModuleHandle** handleOut, const wchar_t* moduleName);
    ModuleStatus (*DestroyModule)(ModuleHandle* handle);
    ModuleStatus (*InitializeModule)(ModuleHandle* handle, const wchar_t* moduleName, const wchar_t* secondName,
                                     uint32_t propertyCount, const wchar_t* const* propertyKeys,
                                     const wchar_t* const* propertyValues, void* managerHandle,
                                     internal::ModuleManagerShim::ManagerCallback managerCallback);
    ModuleStatus (*StartModule)(ModuleHandle* handle);
    ModuleStatus (*StopModule)(ModuleHandle* handle);
    ModuleStatus (*UninitializeModule)(ModuleHandle* handle);
    ModuleStatus (*DirectMessage)(ModuleHandle* handle, const MessageHeader* header, const wchar_t* name,
                                  const wchar_t* source, const wchar_t* payload);
    ModuleStatus (*InitializeModuleV2)(ModuleHandle* handle, const wchar_t* moduleName, const wchar_t* secondName,
                                       uint32_t propertyCount, const wchar_t* const* propertyKeys,
                                       const wchar_t* const* propertyValues, void* managerHandle,
                                       internal::ModuleManagerShim::ManagerCallback managerCallback,
                                       void* busHandle, const BusFunctionTable* busFunctions);
};

constexpr uint32_t VINTARO_VERSION_NUM = 2001000;
constexpr char VINTARO_VERSION_STR[] = "2.1.0";

// The module factory: a VintaroImpl over a new container that holds the settings-manager
// client (with its own bus connection, or empty when none can be made).
ModuleStatus createModule(VintaroImpl** module);
// The handle's deleter.
void deleteModule(Module* module);

}  // namespace Halden

// The library's exports, found by name.
extern "C" {
const Halden::ModuleEntryTable* CreateObject();
uint32_t GetVersionNum();
const char* GetVersionStr();
void ReleaseObject();
}
