// A bus module of the tests' own, to prove the module host without Vintaro: the same four
// exports and eight-entry table, one request ("Core.ParentalControls.Echo", answered by
// publishing "Core.ParentalControls.Echoed" with the same body and source "GVS"), and a
// journal (component "FakeModule") of every entry call. The property "failStart" = "1" makes
// StartModule fail.
#include <windows.h>

#include <cstdint>
#include <new>
#include <string>
#include <utility>

#include "FerrolinkAbi.h"
#include "ModuleAbi.h"
#include "common/ExecutableFolder.h"
#include "common/Journal.h"
#include "common/JsonRecord.h"

#ifndef FAKE_MODULE_VERSION_NUM
// Used only when the build does not define the number. GetVersionNum returns it, while
// GetVersionStr returns fixed text that does not follow it.
#define FAKE_MODULE_VERSION_NUM 2001000
#endif

namespace {

constexpr wchar_t kComponent[] = L"FakeModule";
constexpr wchar_t kRequest[] = L"Core.ParentalControls.Echo";
constexpr wchar_t kAnswer[] = L"Core.ParentalControls.Echoed";

// NewModule allocates one of these for each handle, and every entry casts the handle back to it.
// ownLibrary and ownHandle record what the module acquired itself, so DestroyModule releases only
// those. subscription stays 0 until StartModule subscribes.
struct FakeModule {
    std::wstring name;
    HMODULE ownLibrary = nullptr;  // the bus library, when the module loaded it itself
    const Ferrolink::FunctionTable* bus = nullptr;
    void* busHandle = nullptr;
    bool ownHandle = false;
    uint32_t subscription = 0;
    bool failStart = false;
};

std::wstring PointerText(const void* pointer)
{
    wchar_t text[32];
    _snwprintf_s(text, _countof(text), _TRUNCATE, L"0x%llx",
                 static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pointer)));
    return text;
}

// Appends an "Entry" record to the journal with the entry name and status, added to any fields the
// caller supplied. It returns the status, so each entry can journal and return in one statement.
uint32_t Journaled(const wchar_t* entry, uint32_t status, Standins::JsonRecord fields = {})
{
    fields.Text("entry", entry).Number("status", status);
    Standins::JournalAppend(kComponent, L"Entry", fields);
    return status;
}

FakeModule* ModuleOf(void* handle)
{
    return static_cast<FakeModule*>(handle);
}

uint32_t Answer(FakeModule& module, const wchar_t* payload)
{
    Ferrolink::Header header = Ferrolink::NewHeader();
    return module.bus->publish(module.busHandle, &header, kAnswer, L"GVS", payload);
}

// The context is the FakeModule that StartModule passed to subscribe. A null payload is published
// as empty text.
uint32_t OnRequest(void* context, const Ferrolink::Header*, const wchar_t*, const wchar_t*, const wchar_t* payload)
{
    return Answer(*static_cast<FakeModule*>(context), payload ? payload : L"");
}

// Shared by both initialize entries; a second initialization is refused because bus is already
// set. Only a "failStart" value of exactly "1" sets the flag, and a later duplicate key overwrites
// an earlier one. The manager callback receives the module pointer.
uint32_t Initialize(const wchar_t* entry, void* handle, const wchar_t* name, const wchar_t* second, uint32_t count,
                    const wchar_t* const* keys, const wchar_t* const* values, void* manager,
                    ModHost::ManagerCallback callback, void* busHandle, const Ferrolink::FunctionTable* table)
{
    FakeModule* module = ModuleOf(handle);
    if (module == nullptr)
        return Journaled(entry, ModHost::kStatusInvalidParameter);
    if (module->bus != nullptr)
        return Journaled(entry, ModHost::kStatusInvalidState);
    for (uint32_t i = 0; i < count; ++i)
        if (std::wstring(keys[i]) == L"failStart")
            module->failStart = std::wstring(values[i]) == L"1";
    if (table == nullptr) {
        // Without a table from the host, the module loads Ferrolink.dll from the executable's
        // folder, takes its table from the library's CreateObject and asks it for a handle. It
        // marks that handle as its own to release.
        module->ownLibrary = LoadLibraryW((Standins::ExecutableFolder() + L"\\Ferrolink.dll").c_str());
        const auto create = module->ownLibrary == nullptr
                                ? nullptr
                                : reinterpret_cast<Ferrolink::CreateObjectFn>(
                                      reinterpret_cast<void*>(GetProcAddress(module->ownLibrary, "CreateObject")));
        table = create != nullptr ? create(Ferrolink::kInterfaceVersion) : nullptr;
        if (table == nullptr || table->getHandle(&busHandle) != Ferrolink::kOk)
            return Journaled(entry, ModHost::kStatusUnsuccessful);
        module->ownHandle = true;
    }
    module->bus = table;
    module->busHandle = busHandle;
    if (callback != nullptr)
        callback(manager, module, nullptr, nullptr);
    return Journaled(entry, ModHost::kStatusOk,
                     Standins::JsonRecord()
                         .Text("name", name)
                         .Text("second", second)
                         .Number("properties", count)
                         .Text("busHandle", PointerText(busHandle))
                         .Bool("ownHandle", module->ownHandle));
}

// A null name is stored as empty text, and the handle is the module pointer itself.
uint32_t NewModule(void** handleOut, const wchar_t* name)
{
    if (handleOut == nullptr)
        return Journaled(L"NewModule", ModHost::kStatusInvalidParameter);
    auto* module = new (std::nothrow) FakeModule;
    if (module == nullptr)
        return Journaled(L"NewModule", ModHost::kStatusUnsuccessful);
    module->name = name ? name : L"";
    *handleOut = module;
    return Journaled(L"NewModule", ModHost::kStatusOk, Standins::JsonRecord().Text("name", module->name));
}

uint32_t DestroyModule(void* handle)
{
    FakeModule* module = ModuleOf(handle);
    if (module == nullptr)
        return Journaled(L"DestroyModule", ModHost::kStatusInvalidParameter);
    // The subscription is dropped and the handle released through the bus table before the library
    // that may have provided that table is freed.
    if (module->subscription != 0)
        module->bus->unsubscribe(module->busHandle, module->subscription);
    if (module->ownHandle)
        module->bus->release(module->busHandle);
    if (module->ownLibrary != nullptr)
        FreeLibrary(module->ownLibrary);
    delete module;
    return Journaled(L"DestroyModule", ModHost::kStatusOk);
}

uint32_t InitializeModule(void* handle, const wchar_t* name, const wchar_t* second, uint32_t count,
                          const wchar_t* const* keys, const wchar_t* const* values, void* manager,
                          ModHost::ManagerCallback callback)
{
    return Initialize(L"InitializeModule", handle, name, second, count, keys, values, manager, callback, nullptr,
                      nullptr);
}

// V2 requires both a bus handle and a table. Missing either returns kStatusUnknownException;
// otherwise Initialize uses the host's table, so ownHandle stays false.
uint32_t InitializeModuleV2(void* handle, const wchar_t* name, const wchar_t* second, uint32_t count,
                            const wchar_t* const* keys, const wchar_t* const* values, void* manager,
                            ModHost::ManagerCallback callback, void* busHandle, const Ferrolink::FunctionTable* table)
{
    if (busHandle == nullptr || table == nullptr)
        return Journaled(L"InitializeModuleV2", ModHost::kStatusUnknownException);
    return Initialize(L"InitializeModuleV2", handle, name, second, count, keys, values, manager, callback,
                      busHandle, table);
}

// Start requires a finished initialization and no current subscription, so a second start is
// refused with kStatusInvalidState. A subscribe result of 0 means failure.
uint32_t StartModule(void* handle)
{
    FakeModule* module = ModuleOf(handle);
    if (module == nullptr)
        return Journaled(L"StartModule", ModHost::kStatusInvalidParameter);
    if (module->bus == nullptr || module->subscription != 0)
        return Journaled(L"StartModule", ModHost::kStatusInvalidState);
    if (module->failStart)
        return Journaled(L"StartModule", ModHost::kStatusUnsuccessful);
    module->subscription = module->bus->subscribe(module->busHandle, module, &OnRequest, kRequest);
    return Journaled(L"StartModule", module->subscription != 0 ? ModHost::kStatusOk : ModHost::kStatusUnsuccessful);
}

uint32_t StopModule(void* handle)
{
    FakeModule* module = ModuleOf(handle);
    if (module == nullptr)
        return Journaled(L"StopModule", ModHost::kStatusInvalidParameter);
    if (module->subscription != 0)
        module->bus->unsubscribe(module->busHandle, std::exchange(module->subscription, 0u));
    return Journaled(L"StopModule", ModHost::kStatusOk);
}

// Only checks the handle. bus stays set, so another initialize on this module still answers
// kStatusInvalidState.
uint32_t UninitializeModule(void* handle)
{
    return Journaled(L"UninitializeModule",
                     ModuleOf(handle) == nullptr ? ModHost::kStatusInvalidParameter : ModHost::kStatusOk);
}

uint32_t DirectMessage(void* handle, const Ferrolink::Header*, const wchar_t* name, const wchar_t* source,
                       const wchar_t* payload)
{
    FakeModule* module = ModuleOf(handle);
    if (module == nullptr)
        return Journaled(L"DirectMessage", ModHost::kStatusInvalidParameter);
    if (module->bus == nullptr)
        return Journaled(L"DirectMessage", ModHost::kStatusInvalidState);
    // Only the echo request is answered, and only while started; any other name succeeds without
    // publishing. The journal also records the calling thread's id.
    const uint32_t status = std::wstring(name) == kRequest && module->subscription != 0 ? Answer(*module, payload)
                                                                                        : ModHost::kStatusOk;
    return Journaled(L"DirectMessage", status,
                     Standins::JsonRecord().Text("name", name).Text("source", source).Number(
                         "thread", GetCurrentThreadId()));
}

// Aggregate initialization fills the fields in declaration order, so the order here must match
// ModHost::EntryTable.
const ModHost::EntryTable kEntries = {NewModule,  DestroyModule,      InitializeModule, StartModule,
                                      StopModule, UninitializeModule, DirectMessage,    InitializeModuleV2};

}  // namespace

extern "C" {

// Returns a pointer to the static table, which needs no release, so ReleaseObject has nothing to
// do.
__declspec(dllexport) const ModHost::EntryTable* CreateObject()
{
    return &kEntries;
}

__declspec(dllexport) uint32_t GetVersionNum()
{
    return FAKE_MODULE_VERSION_NUM;
}

__declspec(dllexport) const char* GetVersionStr()
{
    return "2.1.0";
}

__declspec(dllexport) void ReleaseObject()
{
}

}  // extern "C"
