#include "ModuleHost.h"

#include <stdexcept>

#include "SettingsManagerStandIn.h"
#include "common/ExecutableFolder.h"
#include "common/Journal.h"
#include "common/JsonRecord.h"

namespace ModHost {
namespace {

constexpr wchar_t kComponent[] = L"ModuleHost";

// Formats a pointer as hexadecimal text for the journal, for example 0x1f00.
std::wstring PointerText(const void* pointer)
{
    wchar_t text[32];
    _snwprintf_s(text, _countof(text), _TRUNCATE, L"0x%llx",
                 static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pointer)));
    return text;
}

}  // namespace

ModuleHost::ModuleHost(HostOptions options) : m_options(std::move(options))
{
    if (m_options.busLibraryPath.empty())
        m_options.busLibraryPath = Standins::ExecutableFolder() + L"\\Ferrolink.dll";
    // m_keys and m_values point into m_options.properties, so the properties must not change after
    // construction; initialisation gets both arrays with the count m_keys.size().
    for (const auto& [key, value] : m_options.properties) {
        m_keys.push_back(key.c_str());
        m_values.push_back(value.c_str());
    }
}

ModuleHost::~ModuleHost()
{
    try {
        Close();
    } catch (...) {
    }
}

bool ModuleHost::Open()
{
    LoadModule();
    StartServices();
    // Short-circuit evaluation stops at the first failing entry; LoadModule and StartServices
    // throw instead of returning a status.
    return NewModule() == kStatusOk && Initialize() == kStatusOk && Start() == kStatusOk;
}

bool ModuleHost::Close()
{
    // Each step runs only when its flag shows the matching entry is live, and the entry methods
    // clear those flags, so a second Close calls no entry.
    if (m_started)
        Stop();
    if (m_initialized)
        Uninitialize();
    if (m_handle != nullptr)
        Destroy();
    UnloadModule();
    StopServices();
    // Covers every entry recorded since construction, including those recorded by Open.
    return EntriesSucceeded();
}

void ModuleHost::LoadModule()
{
    if (!m_library)
        m_library = std::make_unique<ModuleLibrary>(m_options.modulePath);
}

void ModuleHost::StartServices()
{
    // Starts the settings manager at most once, before the bus is opened.
    if (m_options.settingsManager && !m_settingsManagerStarted) {
        if (FAILED(SmStart(m_options.busLibraryPath.c_str())))
            throw std::runtime_error("the settings manager did not start");
        m_settingsManagerStarted = true;
    }
    if (!m_bus) {
        m_bus = std::make_unique<HostBus>(m_options.busLibraryPath);
        // Observes right after the bus opens, so publications made during initialisation are
        // already recorded.
        m_bus->Observe(kObservedPattern);
    }
}

uint32_t ModuleHost::NewModule()
{
    return Record(L"NewModule", Table().newModule(&m_handle, m_options.moduleName.c_str()));
}

uint32_t ModuleHost::Initialize()
{
    const auto count = static_cast<uint32_t>(m_keys.size());
    uint32_t status;
    // Only the V2 entry receives the host's bus handle and table; both paths pass `this` as the
    // manager, so HostManagerCallback can count calls.
    if (m_options.v2) {
        status = Record(L"InitializeModuleV2",
                        Table().initializeModuleV2(m_handle, m_options.moduleName.c_str(),
                                                   m_options.secondName.c_str(), count, m_keys.data(),
                                                   m_values.data(), this, &ModuleHost::HostManagerCallback,
                                                   Bus().Handle(), Bus().Table()));
    } else {
        status = Record(L"InitializeModule",
                        Table().initializeModule(m_handle, m_options.moduleName.c_str(),
                                                 m_options.secondName.c_str(), count, m_keys.data(),
                                                 m_values.data(), this, &ModuleHost::HostManagerCallback));
    }
    m_initialized = status == kStatusOk;
    return status;
}

uint32_t ModuleHost::Start()
{
    const uint32_t status = Record(L"StartModule", Table().startModule(m_handle));
    m_started = status == kStatusOk;
    return status;
}

uint32_t ModuleHost::Stop()
{
    // Clears the flag before the call, so Close does not retry a StopModule that failed.
    m_started = false;
    return Record(L"StopModule", Table().stopModule(m_handle));
}

uint32_t ModuleHost::Uninitialize()
{
    // Cleared before the call for the same reason as in Stop.
    m_initialized = false;
    return Record(L"UninitializeModule", Table().uninitializeModule(m_handle));
}

uint32_t ModuleHost::Destroy()
{
    m_started = m_initialized = false;
    // std::exchange nulls m_handle before DestroyModule runs, so no later entry and no Close sees
    // the destroyed handle.
    return Record(L"DestroyModule", Table().destroyModule(std::exchange(m_handle, nullptr)));
}

void ModuleHost::UnloadModule()
{
    m_library.reset();
}

void ModuleHost::StopServices()
{
    // The bus handle goes only now: a module initialised over it held it until its destruction.
    m_bus.reset();
    if (m_settingsManagerStarted) {
        SmStop();
        m_settingsManagerStarted = false;
    }
}

uint32_t ModuleHost::Send(const std::wstring& name, const std::wstring& payload) const
{
    return Bus().Publish(name, kHostSource, payload);
}

uint32_t ModuleHost::SendDirect(const std::wstring& name, const std::wstring& payload,
                                const Ferrolink::Header* header)
{
    // Unlike Send, this path goes through Record, so its status counts toward EntriesSucceeded; a
    // null header is passed on as is.
    return Record(L"DirectMessage",
                  Table().directMessage(m_handle, header, name.c_str(), kHostSource, payload.c_str()));
}

bool ModuleHost::Quiesce(uint32_t milliseconds) const
{
    return Bus().WaitIdle(milliseconds);
}

HostBus& ModuleHost::Bus() const
{
    // Before StartServices or after StopServices there is no bus, and this throws std::logic_error
    // rather than returning null.
    if (!m_bus)
        throw std::logic_error("the host's bus is not open");
    return *m_bus;
}

const EntryTable& ModuleHost::Table() const
{
    if (!m_library)
        throw std::logic_error("no module library is loaded");
    return m_library->Table();
}

HMODULE ModuleHost::Library() const
{
    return m_library ? m_library->Module() : nullptr;
}

bool ModuleHost::EntriesSucceeded() const
{
    // An empty record, as after a Close without Open, counts as success.
    for (const EntryResult& entry : m_entries)
        if (entry.status != kStatusOk)
            return false;
    return true;
}

intptr_t ModuleHost::HostManagerCallback(void* manager, void* first, void* second, void* third)
{
    // manager is the `this` passed at initialisation; a null manager is still journaled but not
    // counted.
    if (auto* host = static_cast<ModuleHost*>(manager))
        ++host->m_managerCalls;
    Standins::JournalAppend(kComponent, L"ManagerCallback",
                            Standins::JsonRecord()
                                .Text("manager", PointerText(manager))
                                .Text("first", PointerText(first))
                                .Text("second", PointerText(second))
                                .Text("third", PointerText(third)));
    return 0;
}

uint32_t ModuleHost::Record(const wchar_t* entry, uint32_t status)
{
    // Statuses are kept in call order, and onEntry runs after the journal line is written.
    m_entries.push_back({entry, status});
    Standins::JournalAppend(kComponent, L"Entry",
                            Standins::JsonRecord().Text("entry", entry).Number("status", status));
    if (m_options.onEntry)
        m_options.onEntry(entry, status);
    return status;
}

}  // namespace ModHost
