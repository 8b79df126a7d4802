#pragma once

// A bus module's binary interface as the framework's module manager sees it: four exports
// found by name and the eight-entry table that CreateObject hands out. Declared here from the
// published layout, independently of any module's headers, so that a mismatch on either side
// shows at run time.

#include <cstdint>

#include "FerrolinkAbi.h"

namespace ModHost {

constexpr uint32_t kModuleVersionNum = 2001000;
constexpr char kModuleVersionStr[] = "2.1.0";

using ManagerCallback = intptr_t (*)(void* manager, void* first, void* second, void* third);

using NewModuleFn = uint32_t (*)(void** handleOut, const wchar_t* name);
using HandleEntryFn = uint32_t (*)(void* handle);
using InitializeModuleFn = uint32_t (*)(void* handle, const wchar_t* name, const wchar_t* second, uint32_t count,
                                        const wchar_t* const* keys, const wchar_t* const* values, void* manager,
                                        ManagerCallback callback);
using DirectMessageFn = uint32_t (*)(void* handle, const Ferrolink::Header* header, const wchar_t* name,
                                     const wchar_t* source, const wchar_t* payload);
using InitializeModuleV2Fn = uint32_t (*)(void* handle, const wchar_t* name, const wchar_t* second, uint32_t count,
                                          const wchar_t* const* keys, const wchar_t* const* values, void* manager,
                                          ManagerCallback callback, void* busHandle,
                                          const Ferrolink::FunctionTable* busFunctions);

struct EntryTable {
    NewModuleFn newModule;                   // 0
    HandleEntryFn destroyModule;             // 1
    InitializeModuleFn initializeModule;     // 2
    HandleEntryFn startModule;               // 3
    HandleEntryFn stopModule;                // 4
    HandleEntryFn uninitializeModule;        // 5
    DirectMessageFn directMessage;           // 6
    InitializeModuleV2Fn initializeModuleV2; // 7
};

static_assert(sizeof(EntryTable) == 8 * sizeof(void*), "eight entries");

// Exports.
using CreateObjectFn = const EntryTable* (*)();
using ReleaseObjectFn = void (*)();
using GetVersionNumFn = uint32_t (*)();
using GetVersionStrFn = const char* (*)();

// Module statuses the host tells apart.
enum : uint32_t {
    kStatusOk = 0,
    kStatusUnsuccessful = 0x80000002,
    kStatusInvalidParameter = 0x80000008,
    kStatusNoMemory = 0x80000009,
    kStatusUnknownException = 0x8000000F,
    kStatusInvalidState = 0x800000FF,
};

}  // namespace ModHost
