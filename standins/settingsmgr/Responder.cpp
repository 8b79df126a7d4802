/*
 * Runs the settings manager's side of the in-process bus. SmStart loads the bus library, takes a
 * handle on its function table and subscribes the static OnMessage once per request name, with the
 * Responder as context. Each delivery goes to Answer, which parses the payload, looks up
 * whole-answer faults, journals the request, has Carry run it against the shared PropertyStore and
 * publishes the body as a reply. It then broadcasts one or two notifications per change. Start and
 * Stop share m_lock, and the table and handle stay valid until StopLocked frees the library.
 */
#include "Responder.h"

#include <algorithm>
#include <new>

#include "Requests.h"
#include "SettingsManagerStandIn.h"
#include "common/Journal.h"
#include "common/JsonRecord.h"
#include "common/Knobs.h"
#include "common/Registry.h"

namespace SettingsManagerStandIn {
namespace {

// Component name for the knobs and the journal.
constexpr wchar_t kComponent[] = L"SettingsManager";
// Source field of every message published here, and part of each message's TotalSize.
constexpr wchar_t kSource[] = L"SettingsManager";
// Used when knob SecretNames is absent.
constexpr wchar_t kDefaultSecretNames[] = L"Core.ParentalControls.SetAdminPassword";
constexpr wchar_t kFrameworkKey[] = L"SOFTWARE\\BREVANT\\RAVHUB";

// Looks up an export and casts it to function type F through void*. The result is null when the
// export is missing.
template <typename F>
F ProcAs(HMODULE module, const char* name)
{
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

bool FileExists(const std::wstring& path)
{
    // A directory with the expected name does not count as a file.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Ferrolink.dll beside the executable, else in the framework's "Install Dir".
std::wstring DefaultBusLibrary()
{
    // If the executable path has no backslash, find_last_of gives npos and npos + 1 is 0, so only
    // the bare DLL name is left.
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring besideExe = path;
    besideExe = besideExe.substr(0, besideExe.find_last_of(L'\\') + 1) + L"Ferrolink.dll";
    if (FileExists(besideExe))
        return besideExe;
    wchar_t folder[MAX_PATH] = {};
    // RegGetValueW takes the buffer size in bytes, so this is sizeof rather than MAX_PATH.
    DWORD size = sizeof(folder);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kFrameworkKey, L"Install Dir", RRF_RT_REG_SZ, nullptr, folder, &size) ==
        ERROR_SUCCESS)
        return std::wstring(folder) + L"\\Ferrolink.dll";
    // If neither place holds the file, the path beside the executable is still returned, and
    // LoadLibraryW in Start reports the failure.
    return besideExe;
}

// Header plus the three strings, each counted with its terminator at two bytes per character. For
// name "abc", source "SettingsManager" and payload "{}": 2 * (3 + 15 + 2 + 3) = 46 bytes after the
// header.
uint32_t TotalSize(const std::wstring& name, const std::wstring& source, const std::wstring& payload)
{
    return static_cast<uint32_t>(sizeof(Ferrolink::Header) +
                                 2 * (name.size() + source.size() + payload.size() + 3));
}

// Walks the ';'-separated segments and compares each one in full with name. For "A;B" and "B": the
// segment [0,1) "A" fails, then end is clamped to size 3 and [2,3) "B" matches. The <= lets the
// segment after a trailing ';' be tested as well.
bool IsSecret(const std::wstring& secretNames, const std::wstring& name)
{
    size_t start = 0;
    while (start <= secretNames.size()) {
        const size_t end = std::min(secretNames.find(L';', start), secretNames.size());
        if (secretNames.compare(start, end - start, name) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// Builds {"name":...} and adds "value" only when a value is given. This is the name-only form for
// removals and for secrets.
std::wstring NotificationBody(const std::wstring& name, const std::wstring* value)
{
    JsonBuffer buffer;
    JsonWriter writer(buffer);
    writer.StartObject();
    writer.Key(L"name");
    WriteText(writer, name);
    if (value != nullptr) {
        writer.Key(L"value");
        WriteText(writer, *value);
    }
    writer.EndObject();
    // GetSize is in bytes, so dividing by sizeof(wchar_t) gives the character count.
    return std::wstring(buffer.GetString(), buffer.GetSize() / sizeof(wchar_t));
}

// The request's first fault that acts on the whole answer (no answer, a delay, a broken body).
Fault RequestFault(const JsonValue& request)
{
    // Per-property faults such as StatusFalse or NameCase are skipped here; Carry applies them to
    // single properties.
    const std::vector<std::wstring> names = RequestedNames(request);
    for (const std::wstring& name : names) {
        const Fault fault = FaultFor(name);
        if (fault.kind == FaultKind::NoAnswer || fault.kind == FaultKind::Delay || fault.kind == FaultKind::BadJson)
            return fault;
    }
    // A request that names no property takes the fault looked up for an empty name. A request with
    // names but no whole-answer fault gets none.
    return names.empty() ? FaultFor(std::wstring()) : Fault{};
}

}  // namespace

Responder& Responder::Instance()
{
    // Never destroyed: the bus library's threads may still run at process exit.
    static Responder* responder = new Responder;
    return *responder;
}

HRESULT Responder::Start(const wchar_t* busLibraryPath)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // A second Start changes nothing and reports S_FALSE.
    if (m_handle != nullptr)
        return S_FALSE;
    const std::wstring path = busLibraryPath != nullptr ? busLibraryPath : DefaultBusLibrary();
    HMODULE library = LoadLibraryW(path.c_str());
    if (library == nullptr)
        return HRESULT_FROM_WIN32(GetLastError());
    const auto create = ProcAs<Ferrolink::CreateObjectFn>(library, "CreateObject");
    const Ferrolink::FunctionTable* table = create ? create(Ferrolink::kInterfaceVersion) : nullptr;
    void* handle = nullptr;
    // Any failure before the members are set frees the library here, so no half-built state
    // remains.
    if (table == nullptr || table->getHandle(&handle) != Ferrolink::kOk || handle == nullptr) {
        FreeLibrary(library);
        return E_FAIL;
    }
    // Stored before subscribing, so StopLocked can undo the subscriptions already made if a later
    // one fails.
    m_library = library;
    m_table = table;
    m_handle = handle;
    for (const std::wstring& name : RequestNames()) {
        // The Responder itself is passed as context, and OnMessage casts it back. An id of 0 means
        // the subscription failed.
        const uint32_t id = m_table->subscribe(m_handle, this, &Responder::OnMessage, name.c_str());
        if (id == 0) {
            StopLocked();
            return E_FAIL;
        }
        m_subscriptions.push_back(id);
    }
    return S_OK;
}

void Responder::Stop()
{
    std::lock_guard<std::mutex> lock(m_lock);
    StopLocked();
}

// Caller holds m_lock. A null handle marks the stopped state, so repeated stops do nothing.
void Responder::StopLocked()
{
    if (m_handle == nullptr)
        return;
    // Unsubscribing and releasing go through the table, which lives in the library, so both happen
    // before FreeLibrary.
    for (uint32_t id : m_subscriptions)
        m_table->unsubscribe(m_handle, id);
    m_subscriptions.clear();
    m_table->release(m_handle);
    m_handle = nullptr;
    m_table = nullptr;
    FreeLibrary(m_library);
    m_library = nullptr;
}

// The bus's static callback. Null source and payload become empty strings, and messages without a
// header or name are dropped. It always returns 0.
uint32_t Responder::OnMessage(void* context, const Ferrolink::Header* header, const wchar_t* name,
                              const wchar_t* source, const wchar_t* payload)
{
    try {
        if (header != nullptr && name != nullptr)
            static_cast<Responder*>(context)->Answer(*header, name, source ? source : L"", payload ? payload : L"");
    } catch (...) {
        // A request that cannot be carried out goes unanswered; the requester times out.
    }
    return 0;
}

void Responder::Answer(const Ferrolink::Header& header, const std::wstring& name, const std::wstring& source,
                       const std::wstring& payload)
{
    // Notifications this manager publishes may also reach it; anything other than a request name
    // is ignored.
    if (!IsRequestName(name))
        return;
    JsonDocument request;
    request.Parse<kParseFlags>(payload.c_str());
    // An unreadable payload is carried as a null request, which Carry answers as unreadable.
    if (request.HasParseError())
        request.SetNull();
    const Fault fault = RequestFault(request);
    Standins::JsonRecord record;
    record.Text("name", name).Text("source", source).Text("payload", payload).Number(
        "token", static_cast<long long>(header.replyId)).Text("fault", fault.text);
    if (fault.kind == FaultKind::NoAnswer) {
        // The request is still journalled, with a null answer, so the dropped reply stays visible.
        Standins::JournalAppend(kComponent, L"request", record.Null("answer"));
        return;
    }
    if (fault.kind == FaultKind::Delay)
        Sleep(fault.delayMs);
    // Knobs are read before the answer goes: the requester may change them once it has it.
    const Standins::Knobs knobs(kComponent);
    const bool notify = knobs.NumberOr(L"Notify", 1) != 0;
    const std::wstring secretNames = knobs.TextOr(L"SecretNames", kDefaultSecretNames);
    Outcome outcome = Carry(name, request, m_store);
    // The broken body replaces a completed Carry, so the store and notifications still reflect the
    // request.
    if (fault.kind == FaultKind::BadJson)
        outcome.body = L"{\"name\":";
    Standins::JournalAppend(kComponent, L"request", record.Text("answer", outcome.body));
    // Copying the request header keeps its reply id, so the requester can match the answer.
    Ferrolink::Header reply = header;
    reply.flags |= Ferrolink::kFlagReply | Ferrolink::kFlagNoCopy;
    // Published before any notification, so the requester has its answer first.
    Publish(reply, name, outcome.body);
    if (notify)
        Notify(outcome.changes, secretNames);
}

void Responder::Publish(const Ferrolink::Header& header, const std::wstring& name, const std::wstring& body)
{
    // Each message gets its own header copy, because totalSize depends on that message's name and
    // body.
    Ferrolink::Header sent = header;
    sent.totalSize = TotalSize(name, kSource, body);
    m_table->publish(m_handle, &sent, name.c_str(), kSource, body.c_str());
}

void Responder::Notify(const std::vector<Change>& changes, const std::wstring& secretNames)
{
    // One header is shared by every notification of the batch.
    const Ferrolink::Header header = Ferrolink::NewHeader();
    for (const Change& change : changes) {
        const std::wstring nameOnly = NotificationBody(change.name, nullptr);
        if (change.removed) {
            // A removal goes out both as the generic event and under the property's own Delete
            // name, both with the name only.
            Publish(header, L"SETTINGS_MANAGER_PROPERTY_REMOVED", nameOnly);
            Publish(header, L"SettingsManager.Notify.Delete." + change.name, nameOnly);
            continue;
        }
        Publish(header, L"SETTINGS_MANAGER_PROPERTY_SET", nameOnly);
        // A secret's value never goes out: its set is told by the name-only notification.
        if (!IsSecret(secretNames, change.name))
            Publish(header, L"SettingsManager.Notify.Set." + change.name, NotificationBody(change.name, &change.value));
    }
}

}  // namespace SettingsManagerStandIn

HRESULT SmStart(const wchar_t* busLibraryPath)
{
    try {
        // Converts exceptions into HRESULTs for the plain C-style entry point.
        return SettingsManagerStandIn::Responder::Instance().Start(busLibraryPath);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

void SmStop()
{
    try {
        // Stop reports nothing, so any exception is swallowed.
        SettingsManagerStandIn::Responder::Instance().Stop();
    } catch (...) {
    }
}
