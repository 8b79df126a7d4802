#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>

#include "ETWAppProperties.h"
#include "ETWEventRecord.h"
#include "EtwAPI.h"
#include "LoggingConfigListenerIf.h"
#include "LoggingIf.h"

namespace ETWLogging {

// The event-trace logger: a classic tracing provider that registers its control GUID on the
// first write, learns from the control callback which session enabled it at what level, and
// writes each passing entry as one event (a binary record of process, thread, names, line and
// library identity, then the message in UTF-8). Sessions, controllers and trace files belong
// to components outside this system. The enabled flag, threshold and session handle change on
// the platform's callback thread while other threads write, so they are atomics.
class CETWLogging : public CLoggingIf_ex {
public:
    // The event class of every event: {CD1DAAD0-54CC-11E0-B8AF-0800200C9A66}.
    static const GUID kEventClassGuid;

    // The tracing calls go through api (the real ones when none is given).
    explicit CETWLogging(std::shared_ptr<EtwAPI> api = nullptr);
    ~CETWLogging() override;
    CETWLogging(const CETWLogging&) = delete;
    CETWLogging& operator=(const CETWLogging&) = delete;

    DWORD Init(const wchar_t* appName, HMODULE module, const wchar_t* suffix) override;
    DWORD Register() override;
    DWORD GetLoggerName(std::wstring& name) override;
    DWORD GetAppName(std::wstring& name) override;
    DWORD Uninit() override;
    void SetEnabled(bool enabled) override;
    bool IsEnabled() override;
    DWORD Log(ULONG severity, const wchar_t* file, const wchar_t* function, int line, const wchar_t* format,
              ...) override;
    DWORD WriteEntry(const wchar_t* file, const wchar_t* function, int line, ULONG severity,
                     const wchar_t* text) override;
    // Severity 3 always passes.
    bool IsLogLevelEnabled(ULONG severity) override;
    void SetMaxEntries(ULONG count) override;
    ULONG GetMaxEntries() override;
    void SetMaxSize(ULONG bytes) override;
    ULONG GetMaxSize() override;
    void SetSeverity(ULONG threshold) override;
    ULONG GetSeverity() override;
    ULONG AddRef() override;
    ULONG Release() override;

    DWORD InitEx(const wchar_t* etwAppName, const wchar_t* appName, HMODULE module, const wchar_t* suffix,
                 LoggingConfigListenerIf* listener) override;
    DWORD WriteText(ULONG severity, const wchar_t* file, const wchar_t* function, int line,
                    const wchar_t* text) override;
    DWORD WriteV(ULONG severity, const wchar_t* file, const wchar_t* function, int line, const wchar_t* format,
                 va_list args) override;
    DWORD Write(ULONG severity, const wchar_t* file, const wchar_t* function, int line, const wchar_t* format,
                ...) override;

    virtual bool IsCurrentSession(TRACEHANDLE session);
    virtual DWORD OnTraceControl(WMIDPREQUESTCODE requestCode, PVOID buffer);
    virtual void SetEventClassGuid();
    virtual void GetModuleName(std::wstring& name, HMODULE module, bool stripExtension);
    virtual void BuildLoggerName();
    virtual DWORD UnregisterProvider();
    virtual DWORD Shutdown();
    static UCHAR SeverityToTraceLevel(ULONG severity);
    // The values an event written now from this thread would carry in its binary record;
    // throws std::bad_alloc.
    virtual void FillEventRecord(const wchar_t* file, const wchar_t* function, int line, ETWEventRecord& record);

    const internal::ETWAppProperties& Properties() const { return m_properties; }
    TRACEHANDLE SessionHandle() const { return m_session; }

private:
    void SendEvent(ULONG severity, const wchar_t* file, const wchar_t* function, int line, const wchar_t* format,
                   va_list args);

    std::shared_ptr<EtwAPI> m_api;
    std::atomic<bool> m_registered{false};
    CRITICAL_SECTION m_lock;
    DWORD m_processId = 0;
    GUID m_eventClassGuid{};
    std::unique_ptr<LoggingConfigListenerIf> m_listener;
    std::atomic<LONG> m_enabled{1};
    std::atomic<ULONG> m_threshold{kDefaultSeverityThreshold};
    std::wstring m_appName;
    std::wstring m_suffix;
    std::wstring m_processImageName;
    std::wstring m_moduleName;
    std::wstring m_loggerName;
    std::wstring m_libraryFileName;
    std::wstring m_libraryVersion;
    std::atomic<TRACEHANDLE> m_session{0};
    TRACEHANDLE m_registration = 0;
    internal::ETWAppProperties m_properties;
};

// The control callback given to RegisterTraceGuidsW; the context is the logger.
ULONG WINAPI TraceControlCallback(WMIDPREQUESTCODE requestCode, PVOID context, ULONG* bufferSize, PVOID buffer);

}  // namespace ETWLogging
