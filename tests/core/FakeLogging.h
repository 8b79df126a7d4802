/*
 * Test doubles for the logging interfaces. FakeLogger and FakeLoggerEx return fixed values for
 * most methods, record only the write methods that are implemented out of line, and filter
 * severity against threshold. FakeBuilder stands in for the log builder: it records each request
 * and hands over a logger the test supplies. Tests set the public fields before the code under
 * test runs, then inspect entries and calls.
 */
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "LoggingIf.h"

// A logger that records what reaches it, for scenarios that put it behind the front end.
struct LoggedEntry {
    std::wstring via;  // "WriteEntry", "WriteText" or "WriteV"
    ULONG severity = 0;
    std::wstring file, function, text;
    int line = 0;
};

class FakeLogger : public ETWLogging::CLoggingIf {
public:
    ~FakeLogger() override;

    DWORD Init(const wchar_t*, HMODULE, const wchar_t*) override { return 0; }
    // The call is counted and registerResult is returned, so a test can check registration and
    // inject a failure code.
    DWORD Register() override { ++registerCalls; return registerResult; }
    DWORD GetLoggerName(std::wstring& name) override { name = L"fake"; return 0; }
    DWORD GetAppName(std::wstring& name) override { name = L"fake"; return 0; }
    DWORD Uninit() override { return 0; }
    void SetEnabled(bool) override {}
    bool IsEnabled() override { return true; }
    // Log accepts the call but records nothing; only WriteEntry adds to entries.
    DWORD Log(ULONG, const wchar_t*, const wchar_t*, int, const wchar_t*, ...) override { return 0; }
    DWORD WriteEntry(const wchar_t* file, const wchar_t* function, int line, ULONG severity,
                     const wchar_t* text) override;
    // A severity passes when it is at or above threshold. With the default of 3, severity 3 passes
    // and 2 does not.
    bool IsLogLevelEnabled(ULONG severity) override { return severity >= threshold; }
    void SetMaxEntries(ULONG) override {}
    ULONG GetMaxEntries() override { return 0; }
    void SetMaxSize(ULONG) override {}
    ULONG GetMaxSize() override { return 0; }
    void SetSeverity(ULONG value) override { threshold = value; }
    ULONG GetSeverity() override { return threshold; }
    // AddRef and Release always return 1 and free nothing, so the test object owns the fake's
    // lifetime.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

    ULONG threshold = 3;
    DWORD registerResult = 0;
    DWORD writeResult = 0;
    int registerCalls = 0;
    std::vector<LoggedEntry> entries;
    // Called from the destructor when it is set.
    std::function<void()> onDestroy;
};

class FakeLoggerEx : public ETWLogging::CLoggingIf_ex {
public:
    DWORD Init(const wchar_t*, HMODULE, const wchar_t*) override { return 0; }
    // Unlike FakeLogger, registrations are not counted here.
    DWORD Register() override { return registerResult; }
    DWORD GetLoggerName(std::wstring& name) override { name = L"fakeex"; return 0; }
    DWORD GetAppName(std::wstring& name) override { name = L"fakeex"; return 0; }
    DWORD Uninit() override { return 0; }
    void SetEnabled(bool) override {}
    bool IsEnabled() override { return true; }
    DWORD Log(ULONG, const wchar_t*, const wchar_t*, int, const wchar_t*, ...) override { return 0; }
    DWORD WriteEntry(const wchar_t* file, const wchar_t* function, int line, ULONG severity,
                     const wchar_t* text) override;
    bool IsLogLevelEnabled(ULONG severity) override { return severity >= threshold; }
    void SetMaxEntries(ULONG) override {}
    ULONG GetMaxEntries() override { return 0; }
    void SetMaxSize(ULONG) override {}
    ULONG GetMaxSize() override { return 0; }
    void SetSeverity(ULONG value) override { threshold = value; }
    ULONG GetSeverity() override { return threshold; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    DWORD InitEx(const wchar_t*, const wchar_t*, HMODULE, const wchar_t*,
                 ETWLogging::LoggingConfigListenerIf*) override { return 0; }
    DWORD WriteText(ULONG severity, const wchar_t* file, const wchar_t* function, int line,
                    const wchar_t* text) override;
    DWORD WriteV(ULONG severity, const wchar_t* file, const wchar_t* function, int line, const wchar_t* format,
                 va_list args) override;
    // Write returns 0 without recording. WriteEntry, WriteText and WriteV are the methods that
    // record.
    DWORD Write(ULONG, const wchar_t*, const wchar_t*, int, const wchar_t*, ...) override { return 0; }

    ULONG threshold = 3;
    DWORD registerResult = 0;
    DWORD writeResult = 0;
    std::vector<LoggedEntry> entries;
};

// What the host asked of its builder.
struct BuildCall {
    bool extended = false;
    // The string fields hold empty text for null, so these flags tell a null argument from an
    // empty one.
    bool etwAppNull = true, appNull = true, suffixNull = true;
    std::wstring etwAppName, appName, suffix;
    HMODULE module = nullptr;
    int mode = 0;
    // True when the call passed no registry key.
    bool keyNull = true;
};

class FakeBuilder : public ETWLogging::CLogBuilderIf_ex {
public:
    bool Build(const wchar_t* appName, HMODULE module, const wchar_t* suffix, int mode,
               ETWLogging::CLoggingIf** logger, Vantor::CRegKey* key) override;
    bool BuildEx(const wchar_t* etwAppName, const wchar_t* appName, HMODULE module, const wchar_t* suffix, int mode,
                 ETWLogging::CLoggingIf** logger, Vantor::CRegKey* key) override;

    ETWLogging::CLoggingIf* logger = nullptr;  // handed over on success
    bool buildExSucceeds = true;
    bool buildSucceeds = true;
    // The number of upcoming Build or BuildEx calls that throw std::runtime_error before any
    // success check.
    int throwsLeft = 0;
    std::vector<BuildCall> calls;

private:
    // Both Build and BuildEx answer through this method, each passing its own success flag.
    bool Answer(bool succeeds, ETWLogging::CLoggingIf** out);
};
