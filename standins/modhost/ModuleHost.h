#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "HostBus.h"
#include "ModuleAbi.h"
#include "ModuleLibrary.h"
#include "MtaKeepAlive.h"

namespace ModHost {

struct HostOptions {
    std::wstring modulePath;      // full path of the module library
    std::wstring busLibraryPath;  // empty: Ferrolink.dll beside the executable
    std::wstring moduleName = L"VintaroTest";
    std::wstring secondName = L"Vintaro";
    bool v2 = false;               // initialise over the host's bus handle
    bool settingsManager = true;   // run the settings-manager stand-in in this process
    std::vector<std::pair<std::wstring, std::wstring>> properties;
    // Told each entry's name and status as it returns.
    std::function<void(const std::wstring& entry, uint32_t status)> onEntry;
};

struct EntryResult {
    std::wstring entry;
    uint32_t status = 0;
};

// The framework's module manager in miniature: loads a bus module by full path, drives its
// entries in the framework's order (NewModule, InitializeModule or InitializeModuleV2,
// StartModule, messages, StopModule, UninitializeModule, DestroyModule), plays the settings
// manager, sends requests by bus or directly, and records every "Core.ParentalControls."
// message on the bus. Every entry status and every call of the manager callback is journaled
// (component "ModuleHost"). Entries are called on the thread that calls these methods; that
// thread must not be in the multithreaded apartment, which the host holds on a thread of its
// own.
class ModuleHost {
public:
    static constexpr wchar_t kRequestPrefix[] = L"Core.ParentalControls.";
    static constexpr wchar_t kObservedPattern[] = L"Core\\.ParentalControls\\..*";
    static constexpr wchar_t kHostSource[] = L"UI";

    explicit ModuleHost(HostOptions options);
    // Closes whatever is still open.
    ~ModuleHost();

    ModuleHost(const ModuleHost&) = delete;
    ModuleHost& operator=(const ModuleHost&) = delete;

    // Loads the module and the services, then NewModule, initialisation and StartModule, stopping
    // at the first entry that fails. True iff every entry answered 0. Throws std::runtime_error
    // when the module library or the bus library is unusable.
    bool Open();
    // StopModule (after a successful start), UninitializeModule (after a successful
    // initialisation), DestroyModule, then frees the library and stops the services. Each step
    // runs once. True iff every entry the host called answered 0.
    bool Close();

    // The steps of Open and Close, for tests that drive the life themselves.
    void LoadModule();
    void StartServices();
    uint32_t NewModule();
    uint32_t Initialize();
    uint32_t Start();
    uint32_t Stop();
    uint32_t Uninitialize();
    uint32_t Destroy();
    void UnloadModule();
    void StopServices();

    // A request from the host (source "UI"): published on the bus, or handed to DirectMessage.
    uint32_t Send(const std::wstring& name, const std::wstring& payload) const;
    uint32_t SendDirect(const std::wstring& name, const std::wstring& payload,
                        const Ferrolink::Header* header = nullptr);
    // Waits until the bus has delivered everything and no callback runs.
    bool Quiesce(uint32_t milliseconds = 30000) const;

    HostBus& Bus() const;
    const EntryTable& Table() const;
    void* ModuleHandle() const { return m_handle; }
    HMODULE Library() const;
    const std::vector<EntryResult>& Entries() const { return m_entries; }
    bool EntriesSucceeded() const;
    size_t ManagerCalls() const { return m_managerCalls; }

    // The module-manager callback handed to the module: journals its arguments, answers 0.
    static intptr_t HostManagerCallback(void* manager, void* first, void* second, void* third);

private:
    uint32_t Record(const wchar_t* entry, uint32_t status);

    HostOptions m_options;
    std::vector<const wchar_t*> m_keys;
    std::vector<const wchar_t*> m_values;
    MtaKeepAlive m_mta;
    std::unique_ptr<ModuleLibrary> m_library;
    std::unique_ptr<HostBus> m_bus;
    bool m_settingsManagerStarted = false;
    void* m_handle = nullptr;
    bool m_initialized = false;
    bool m_started = false;
    std::vector<EntryResult> m_entries;
    std::atomic<size_t> m_managerCalls{0};
};

}  // namespace ModHost
