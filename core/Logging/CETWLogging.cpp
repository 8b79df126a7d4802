/*
 * Sends log messages as classic trace events from a registered trace provider. InitEx must run
 * first: it stores the names, loads the provider properties, sets up the configuration listener
 * and reads this library's version. Register then registers the provider with
 * TraceControlCallback, through which the platform reports sessions that enable or disable it;
 * OnTraceControl keeps the owning session in m_session and passes its level to the listener, which
 * sets m_enabled and m_threshold. Log and the Write methods check those two, and SendEvent packs a
 * binary record and the UTF-8 message into one event for the stored session.
 */
#include "CETWLogging.h"

#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include <new>
#include <vector>

#include "CETWConfigurationListener.h"
#include "FileSystem.h"
#include "FileVersionInfo.h"
#include "WideFormat.h"

namespace ETWLogging {
namespace {

constexpr DWORD kLockSpinCount = 4000;
constexpr size_t kMessageUnits = 2080;
constexpr UCHAR kEventType = 1;
constexpr USHORT kEventVersion = 2;
constexpr ULONG kUnhandledException = 574;  // ERROR_UNHANDLED_EXCEPTION
constexpr TRACEHANDLE kInvalidTraceHandle = static_cast<TRACEHANDLE>(-1);

// The event as the platform reads it: the header, then two MOF fields pointing at the binary
// record and the UTF-8 message.
struct TraceEventWithFields {
    EVENT_TRACE_HEADER header;
    MOF_FIELD fields[2];
};
// 48 bytes of EVENT_TRACE_HEADER plus two 16-byte MOF_FIELDs; header.Size is set from this size.
static_assert(sizeof(TraceEventWithFields) == 80, "the event is 80 bytes");

// A growable byte buffer with inline room for the usual record.
class RecordBuffer {
public:
    void Append(const void* data, size_t length)
    {
        // Growth happens only when the new bytes would pass the capacity; the first 256 bytes live
        // in the object itself.
        if (m_size + length > m_capacity)
            Grow(m_size + length);
        memcpy(Writable() + m_size, data, length);
        m_size += length;
    }
    void AppendCounted(const std::wstring& text) { AppendCounted(text.c_str(), text.size()); }
    void AppendCounted(const wchar_t* text, size_t units)
    {
        // Each string is a 16-bit unit count followed by its units with no terminator, so "abc"
        // takes 2 + 6 bytes; text over 65535 units is cut to that many.
        const uint16_t count = static_cast<uint16_t>(units > 0xFFFF ? 0xFFFF : units);
        Append(&count, sizeof(count));
        Append(text, count * sizeof(wchar_t));
    }
    const uint8_t* Data() const { return m_heap ? m_heap.get() : m_inline; }
    size_t Size() const { return m_size; }

private:
    uint8_t* Writable() { return m_heap ? m_heap.get() : m_inline; }
    void Grow(size_t needed)
    {
        // The new capacity is the larger of the need and one and a half times the old: from 256, a
        // need of 300 gives 384 and a need of 500 gives 500.
        const size_t capacity = needed > m_capacity + m_capacity / 2 ? needed : m_capacity + m_capacity / 2;
        std::unique_ptr<uint8_t[]> grown(new uint8_t[capacity]());
        // Data() still points at the old storage, inline or heap, so the bytes are copied before
        // m_heap is replaced.
        memcpy(grown.get(), Data(), m_size);
        m_heap = std::move(grown);
        m_capacity = capacity;
    }

    uint8_t m_inline[256] = {};
    std::unique_ptr<uint8_t[]> m_heap;
    size_t m_size = 0;
    size_t m_capacity = sizeof(m_inline);
};

struct LibraryIdentity {
    std::wstring fileName;
    std::wstring version;
};

// The module that holds this library: its file name and file version, read once per process.
const LibraryIdentity& GetModuleVersionInfo()
{
    // Runs once per process; the runtime guards the initialisation across threads.
    static const LibraryIdentity identity = [] {
        static const int anchor = 0;
        LibraryIdentity found;
        MEMORY_BASIC_INFORMATION memory{};
        // The address of a static in this image leads VirtualQuery to its allocation base, the
        // module handle of the image holding this code rather than of the process executable.
        if (VirtualQuery(&anchor, &memory, sizeof(memory)) == 0)
            return found;
        const std::wstring path = Vantor::GetModuleFilePath(static_cast<HMODULE>(memory.AllocationBase));
        const size_t separator = path.rfind(L'\\');
        found.fileName = separator == std::wstring::npos ? path : path.substr(separator + 1);
        Vantor::FileVersionInfo info;
        if (path.empty() || !info.Load(path))
            return found;
        found.version = info.GetString(L"FileVersion");
        unsigned parts[4] = {};
        if (swscanf(found.version.c_str(), L"%u,%u,%u,%u", &parts[0], &parts[1], &parts[2], &parts[3]) == 4) {
            wchar_t dotted[64] = {};
            _snwprintf_s(dotted, _countof(dotted), _TRUNCATE, L"%u.%u.%u.%u", parts[0], parts[1], parts[2], parts[3]);
            found.version = dotted;
        }
        return found;
    }();
    return identity;
}

}  // namespace

// {CD1DAAD0-54CC-11E0-B8AF-0800200C9A66}
const GUID CETWLogging::kEventClassGuid = {0xCD1DAAD0, 0x54CC, 0x11E0,
                                          {0xB8, 0xAF, 0x08, 0x00, 0x20, 0x0C, 0x9A, 0x66}};

ULONG WINAPI TraceControlCallback(WMIDPREQUESTCODE requestCode, PVOID context, ULONG*, PVOID buffer)
{
    // context is the object that Register passed to RegisterTraceGuidsW; exceptions must not cross
    // into the platform, so any of them becomes 574.
    if (context == nullptr)
        return ERROR_INVALID_PARAMETER;
    try {
        return static_cast<CETWLogging*>(context)->OnTraceControl(requestCode, buffer);
    } catch (...) {
        return kUnhandledException;
    }
}

// A null api gives the object its own EtwAPI.
CETWLogging::CETWLogging(std::shared_ptr<EtwAPI> api) : m_api(api ? std::move(api) : std::make_shared<EtwAPI>())
{
    InitializeCriticalSectionAndSpinCount(&m_lock, kLockSpinCount);
}

CETWLogging::~CETWLogging()
{
    // Shutdown runs only while registered; UnregisterProvider then does nothing once the handle is
    // released. The listener goes before the lock is deleted.
    if (m_registered)
        Shutdown();
    UnregisterProvider();
    m_listener.reset();
    DeleteCriticalSection(&m_lock);
}

DWORD CETWLogging::Init(const wchar_t* appName, HMODULE module, const wchar_t* suffix)
{
    return InitEx(nullptr, appName, module, suffix, nullptr);
}

DWORD CETWLogging::InitEx(const wchar_t* etwAppName, const wchar_t* appName, HMODULE module, const wchar_t* suffix,
                          LoggingConfigListenerIf* listener)
{
    if (m_registered)
        return kLoggerAlreadyInitialised;
    // Null names are accepted and stored as empty; an empty string is refused.
    if ((appName != nullptr && appName[0] == L'\0') || (suffix != nullptr && suffix[0] == L'\0'))
        return ERROR_INVALID_PARAMETER;
    m_appName = appName ? appName : L"";
    m_suffix = suffix ? suffix : L"";
    // The names stored above stay even when the properties fail to load.
    if (!m_properties.Load(etwAppName))
        return ERROR_INVALID_PARAMETER;

    GetModuleName(m_processImageName, nullptr, false);
    // The process image keeps its extension while the module loses it, so a module "engine.dll"
    // gives the logger name "<app>\engine".
    GetModuleName(m_moduleName, module, true);
    BuildLoggerName();

    m_listener.reset();
    // A caller's listener is owned from here on and is not attached by this code; only the
    // built-in one is attached to this logger.
    if (listener != nullptr) {
        m_listener.reset(listener);
    } else {
        auto own = std::make_unique<CETWConfigurationListener>(m_properties);
        own->Attach(this);
        m_listener = std::move(own);
    }
    // Sets the starting state: enabled at the default threshold, then any registry overrides.
    m_listener->Apply(1, kDefaultSeverityThreshold, 0);
    m_processId = GetCurrentProcessId();

    const LibraryIdentity& library = GetModuleVersionInfo();
    m_libraryFileName = library.fileName;
    m_libraryVersion = library.version;
    // Register uses the provider GUID loaded above and the class GUID set here, so InitEx must
    // come before it.
    SetEventClassGuid();
    return ERROR_SUCCESS;
}

DWORD CETWLogging::Register()
{
    // Checked once without the lock and again under it, so one thread registers; the release store
    // publishes m_registration to this acquire load.
    if (m_registered.load(std::memory_order_acquire))
        return ERROR_SUCCESS;
    EnterCriticalSection(&m_lock);
    DWORD result = ERROR_SUCCESS;
    if (!m_registered.load(std::memory_order_relaxed)) {
        TRACE_GUID_REGISTRATION registration{&m_eventClassGuid, nullptr};
        TRACEHANDLE handle = 0;
        const TRACEHANDLE previous = m_registration;
        // The platform may call back during this call when a session waits for the provider.
        result = m_api->RegisterTraceGuidsW(TraceControlCallback, this, &m_properties.providerGuid, 1, &registration,
                                            nullptr, nullptr, &handle);
        // An older handle is released only after the new registration, whatever its result.
        if (previous != 0)
            m_api->UnregisterTraceGuids(previous);
        m_registration = result == ERROR_SUCCESS ? handle : 0;
        m_registered.store(true, std::memory_order_release);  // not retried after a failure
    }
    LeaveCriticalSection(&m_lock);
    return result;
}

DWORD CETWLogging::GetLoggerName(std::wstring& name)
{
    name = m_loggerName;
    return ERROR_SUCCESS;
}

DWORD CETWLogging::GetAppName(std::wstring& name)
{
    name = m_appName;
    return ERROR_SUCCESS;
}

DWORD CETWLogging::Uninit()
{
    if (!m_registered)
        return ERROR_SUCCESS;
    const DWORD result = Shutdown();
    if (result != ERROR_SUCCESS)
        return result;
    // When a handle was held, UnregisterProvider has already cleared the flag, even on failure;
    // this store covers a failed registration that left no handle.
    m_registered = false;
    return ERROR_SUCCESS;
}

void CETWLogging::SetEnabled(bool enabled)
{
    m_enabled = enabled ? 1 : 0;
}

bool CETWLogging::IsEnabled()
{
    return m_enabled != 0;
}

DWORD CETWLogging::Log(ULONG severity, const wchar_t* file, const wchar_t* function, int line, const wchar_t* format,
                       ...)
{
    // The text is formatted here and then passed through WriteText's "%s", so a "%" in the
    // finished text is written as is, not read as another conversion.
    if (m_enabled == 0 || !IsLogLevelEnabled(severity) || format == nullptr || format[0] == L'\0')
        return ERROR_SUCCESS;
    std::wstring text;
    va_list args;
    va_start(args, format);
    Vantor::FormatWideV(text, format, args);
    va_end(args);
    return WriteText(severity, file, function, line, text.c_str());
}

DWORD CETWLogging::WriteEntry(const wchar_t* file, const wchar_t* function, int line, ULONG severity,
                              const wchar_t* text)
{
    // The write's result is dropped; this method reports success in every case.
    WriteText(severity, file, function, line, text);
    return ERROR_SUCCESS;
}

bool CETWLogging::IsLogLevelEnabled(ULONG severity)
{
    // Severity 3 passes at any threshold; with threshold 4, severities 3 and 4 upward pass while 1
    // and 2 do not.
    return severity >= m_threshold || severity == 3;
}

// The size and count limits are accepted and ignored; their getters report 0.
void CETWLogging::SetMaxEntries(ULONG) {}

ULONG CETWLogging::GetMaxEntries()
{
    return 0;
}

void CETWLogging::SetMaxSize(ULONG) {}

ULONG CETWLogging::GetMaxSize()
{
    return 0;
}

void CETWLogging::SetSeverity(ULONG threshold)
{
    // Clamped into 1 to 6: 0 becomes 1 and 9 becomes 6.
    m_threshold = threshold == 0 ? 1 : (threshold >= 7 ? 6 : threshold);
}

ULONG CETWLogging::GetSeverity()
{
    return m_threshold;
}

// No reference count is kept; both answer 0.
ULONG CETWLogging::AddRef()
{
    return 0;
}

ULONG CETWLogging::Release()
{
    return 0;
}

DWORD CETWLogging::WriteText(ULONG severity, const wchar_t* file, const wchar_t* function, int line,
                             const wchar_t* text)
{
    return Write(severity, file, function, line, L"%s", text);
}

DWORD CETWLogging::Write(ULONG severity, const wchar_t* file, const wchar_t* function, int line,
                         const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    const DWORD result = WriteV(severity, file, function, line, format, args);
    va_end(args);
    return result;
}

DWORD CETWLogging::WriteV(ULONG severity, const wchar_t* file, const wchar_t* function, int line,
                          const wchar_t* format, va_list args)
{
    if (format == nullptr)
        return ERROR_INVALID_PARAMETER;
    // A null format is refused before the enable check, so it reports an error even while logging
    // is off.
    if (m_enabled == 0 || !IsLogLevelEnabled(severity))
        return ERROR_SUCCESS;
    // Log calls come from functions that must not throw: running out of memory loses the event.
    try {
        SendEvent(severity, file, function, line, format, args);
    } catch (const std::bad_alloc&) {
    }
    return ERROR_SUCCESS;
}

void CETWLogging::SendEvent(ULONG severity, const wchar_t* file, const wchar_t* function, int line,
                            const wchar_t* format, va_list args)
{

    // The message is formatted into a fixed stack buffer; va_copy leaves the caller's list usable.
    wchar_t message[kMessageUnits];
    message[0] = L'\0';
    va_list print;
    va_copy(print, args);
    const int formatted = _vsnwprintf_s(message, kMessageUnits, _TRUNCATE, format, print);
    va_end(print);
    size_t units = 0;
    // With _TRUNCATE a cut message returns -1 and keeps kMessageUnits - 1 characters, so a
    // 3000-character message ends with units = 2080, terminator counted; other negative answers
    // use the length actually written.
    if (formatted > 0)
        units = static_cast<size_t>(formatted);
    else if (formatted < 0 && wcslen(message) == kMessageUnits - 1)
        units = kMessageUnits;  // cut: the kept characters and the terminator
    else
        units = wcslen(message);

    // The UTF-8 form goes into the unused tail of the message buffer when it fits there.
    std::vector<char> heapText;
    char* utf8 = nullptr;
    int bytes = 0;
    if (units != 0) {
        bytes = WideCharToMultiByte(CP_UTF8, 0, message, static_cast<int>(units), nullptr, 0, nullptr, nullptr);
        // The UTF-8 bytes go after the wide text, so the conversion never overwrites its own
        // input: 100 units leave (2080 - 100) × 2 = 3960 bytes, while a cut message leaves none
        // and uses the heap.
        const size_t tail = (kMessageUnits - units) * sizeof(wchar_t);
        if (bytes > 0 && static_cast<size_t>(bytes) <= tail) {
            utf8 = reinterpret_cast<char*>(message + units);
        } else if (bytes > 0) {
            heapText.resize(static_cast<size_t>(bytes));
            utf8 = heapText.data();
        }
        if (utf8 != nullptr)
            bytes = WideCharToMultiByte(CP_UTF8, 0, message, static_cast<int>(units), utf8, bytes, nullptr, nullptr);
        // A failed size query or conversion sends an empty message field.
        if (bytes <= 0)
            bytes = 0;
    }

    // The field order is the record format: process id, thread id, image name, file, function,
    // 32-bit line, library name, library version, application, then the UTF-8 byte count; the
    // message itself is the second MOF field.
    RecordBuffer record;
    const DWORD processId = m_processId;
    const DWORD threadId = GetCurrentThreadId();
    const int32_t lineNumber = line;
    const uint64_t messageBytes = static_cast<uint64_t>(bytes);
    record.Append(&processId, sizeof(processId));
    record.Append(&threadId, sizeof(threadId));
    record.AppendCounted(m_processImageName);
    record.AppendCounted(file ? file : L"", file ? wcslen(file) : 0);
    record.AppendCounted(function ? function : L"", function ? wcslen(function) : 0);
    record.Append(&lineNumber, sizeof(lineNumber));
    record.AppendCounted(m_libraryFileName);
    record.AppendCounted(m_libraryVersion);
    record.AppendCounted(m_appName);
    record.Append(&messageBytes, sizeof(messageBytes));

    TraceEventWithFields event{};
    event.header.Size = sizeof(event);
    event.header.Class.Type = kEventType;
    event.header.Class.Level = SeverityToTraceLevel(severity);
    event.header.Class.Version = kEventVersion;
    event.header.Guid = m_eventClassGuid;
    // With USE_MOF_PTR the platform reads the fields after the header as pointers to the data;
    // record and utf8 are locals that live until TraceEvent returns.
    event.header.Flags = WNODE_FLAG_TRACED_GUID | WNODE_FLAG_USE_MOF_PTR;
    event.fields[0].DataPtr = reinterpret_cast<ULONG64>(record.Data());
    event.fields[0].Length = static_cast<ULONG>(record.Size());
    event.fields[1].DataPtr = reinterpret_cast<ULONG64>(utf8);
    event.fields[1].Length = static_cast<ULONG>(bytes);
    m_api->TraceEvent(m_session.load(), &event.header);  // without a session the platform drops it
}

bool CETWLogging::IsCurrentSession(TRACEHANDLE session)
{
    return session == m_session.load();
}

DWORD CETWLogging::OnTraceControl(WMIDPREQUESTCODE requestCode, PVOID buffer)
{
    if (requestCode == WMI_ENABLE_EVENTS) {
        // Cleared first so that GetLastError reports this call's failure and not an older one.
        SetLastError(ERROR_SUCCESS);
        const TRACEHANDLE session = m_api->GetTraceLoggerHandle(buffer);
        if (session == kInvalidTraceHandle)
            return GetLastError();
        // A failed exchange loads the current owner into none; the owning session enabling again,
        // such as with a new level, still goes on to apply its level.
        TRACEHANDLE none = 0;
        // The first session to enable the provider owns it until it disables it.
        if (!m_session.compare_exchange_strong(none, session) && none != session)
            return ERROR_SUCCESS;
        if (m_listener) {
            const UCHAR level = m_api->GetTraceEnableLevel(session);
            // A level of 0 is taken as a failed query.
            if (level == 0)
                return GetLastError();
            const ULONG flags = m_api->GetTraceEnableFlags(session);
            // The session's level becomes the threshold through the listener; with the built-in
            // listener the registry values can then override it.
            m_listener->Apply(1, level, flags);
        }
        return ERROR_SUCCESS;
    }
    if (requestCode == WMI_DISABLE_EVENTS) {
        // Logging is switched off with the current threshold kept; with the built-in listener a
        // nonzero Enable in the registry turns it back on.
        if (m_listener)
            m_listener->Apply(0, m_threshold, 0);
        const TRACEHANDLE session = m_api->GetTraceLoggerHandle(buffer);
        if (session != kInvalidTraceHandle && session != 0) {
            TRACEHANDLE expected = session;
            // Only the owning session clears m_session; a disable from another session leaves it.
            m_session.compare_exchange_strong(expected, 0);
        }
        return ERROR_SUCCESS;
    }
    // Any other request code is refused.
    return ERROR_INVALID_PARAMETER;
}

void CETWLogging::SetEventClassGuid()
{
    m_eventClassGuid = kEventClassGuid;
}

void CETWLogging::GetModuleName(std::wstring& name, HMODULE module, bool stripExtension)
{
    std::wstring folder;
    name.clear();
    if (!Vantor::SplitModulePath(module, folder, name))
        return;
    const size_t dot = name.rfind(L'.');
    // Only the text after the last "." goes, so "a.b.dll" becomes "a.b".
    if (stripExtension && dot != std::wstring::npos)
        name.resize(dot);
}

void CETWLogging::BuildLoggerName()
{
    m_loggerName = m_appName;
    // Without a module name the logger name is the application name alone.
    if (!m_moduleName.empty())
        m_loggerName += L"\\" + m_moduleName;
}

DWORD CETWLogging::UnregisterProvider()
{
    EnterCriticalSection(&m_lock);
    DWORD result = ERROR_SUCCESS;
    // The handle and flag are cleared even when unregistering fails.
    if (m_registration != 0) {
        result = m_api->UnregisterTraceGuids(m_registration);
        m_registration = 0;
        m_registered = false;
    }
    LeaveCriticalSection(&m_lock);
    return result;
}

DWORD CETWLogging::Shutdown()
{
    // Logging stops before the provider is unregistered, so writers see it off first.
    SetEnabled(false);
    return UnregisterProvider();
}

UCHAR CETWLogging::SeverityToTraceLevel(ULONG severity)
{
    // Levels 1 to 5 pass through; 0 and anything from 6 up become 3, so 7 gives 3.
    if (severity == 6 || severity == 0 || severity > 6)
        return 3;
    return static_cast<UCHAR>(severity);
}

void CETWLogging::FillEventRecord(const wchar_t* file, const wchar_t* function, int line, ETWEventRecord& record)
{
    record.processId = m_processId;
    record.threadId = GetCurrentThreadId();
    record.file = file ? file : L"";
    record.function = function ? function : L"";
    record.line = line;
    record.appName = m_appName;
    // A library file name already in the record is kept; every other field is overwritten.
    if (record.libraryFileName.empty())
        record.libraryFileName = m_libraryFileName;
    record.libraryVersion = m_libraryVersion;
    record.processImageName = m_processImageName;
}

}  // namespace ETWLogging
