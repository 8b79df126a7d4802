#pragma once

#include <windows.h>

#include <cstdarg>
#include <string>

namespace Vantor {
class CRegKey;
}

namespace ETWLogging {

class LoggingConfigListenerIf;

// Severities: 1 Normal, 2 Warning, 3 Information, 4 Error, 5 Critical (6 prints Information).
constexpr ULONG kDefaultSeverityThreshold = 3;
// The name of a severity in log lines, or null for a severity without a name.
const wchar_t* SeverityName(ULONG severity);

// Results of Init and Uninit of the back ends.
constexpr DWORD kLoggerAlreadyInitialised = 20001;
constexpr DWORD kLoggerNotInitialised = 20002;

// Capacity of the buffer of the fixed-severity writes (LogNormal ... LogInformation).
constexpr size_t kFixedWriteCapacity = 4160;

// A logger back end. Results are Win32 error numbers unless said otherwise.
class CLoggingIf {
public:
    virtual ~CLoggingIf() = default;
    virtual DWORD Init(const wchar_t* appName, HMODULE module, const wchar_t* suffix) = 0;
    virtual DWORD Register() = 0;
    virtual DWORD GetLoggerName(std::wstring& name) = 0;
    virtual DWORD GetAppName(std::wstring& name) = 0;
    virtual DWORD Uninit() = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool IsEnabled() = 0;
    virtual DWORD Log(ULONG severity, const wchar_t* file, const wchar_t* function, int line, const wchar_t* format,
                      ...) = 0;
    virtual DWORD WriteEntry(const wchar_t* file, const wchar_t* function, int line, ULONG severity,
                             const wchar_t* text) = 0;
    virtual bool IsLogLevelEnabled(ULONG severity) = 0;
    virtual void SetMaxEntries(ULONG count) = 0;
    virtual ULONG GetMaxEntries() = 0;
    virtual void SetMaxSize(ULONG bytes) = 0;
    virtual ULONG GetMaxSize() = 0;
    virtual void SetSeverity(ULONG threshold) = 0;
    virtual ULONG GetSeverity() = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

    // Fixed-severity writes shared by every back end: no enabled or threshold test.
    virtual DWORD LogNormal(const wchar_t* file, const wchar_t* function, int line, const wchar_t* format, ...);
    virtual DWORD LogError(const wchar_t* file, const wchar_t* function, int line, const wchar_t* format, ...);
    virtual DWORD LogWarning(const wchar_t* file, const wchar_t* function, int line, const wchar_t* format, ...);
    virtual DWORD LogCritical(const wchar_t* file, const wchar_t* function, int line, const wchar_t* format, ...);
    virtual DWORD LogInformation(const wchar_t* file, const wchar_t* function, int line, const wchar_t* format, ...);

protected:
    DWORD WriteFixed(ULONG severity, const wchar_t* file, const wchar_t* function, int line, const wchar_t* format,
                     va_list args);
};

// A back end that formats by itself; the host tells it apart by a run-time type test.
class CLoggingIf_ex : public CLoggingIf {
public:
    virtual DWORD InitEx(const wchar_t* etwAppName, const wchar_t* appName, HMODULE module, const wchar_t* suffix,
                         LoggingConfigListenerIf* listener) = 0;
    virtual DWORD WriteText(ULONG severity, const wchar_t* file, const wchar_t* function, int line,
                            const wchar_t* text) = 0;
    virtual DWORD WriteV(ULONG severity, const wchar_t* file, const wchar_t* function, int line, const wchar_t* format,
                         va_list args) = 0;
    virtual DWORD Write(ULONG severity, const wchar_t* file, const wchar_t* function, int line, const wchar_t* format,
                        ...) = 0;
};

// Chooses and builds the host's logger; on success the out slot receives the logger with
// its one reference.
class CLogBuilderIf {
public:
    virtual ~CLogBuilderIf() = default;
    virtual bool Build(const wchar_t* appName, HMODULE module, const wchar_t* suffix, int mode, CLoggingIf** logger,
                       Vantor::CRegKey* key) = 0;
};

class CLogBuilderIf_ex : public CLogBuilderIf {
public:
    virtual bool BuildEx(const wchar_t* etwAppName, const wchar_t* appName, HMODULE module, const wchar_t* suffix,
                         int mode, CLoggingIf** logger, Vantor::CRegKey* key) = 0;
};

}  // namespace ETWLogging
