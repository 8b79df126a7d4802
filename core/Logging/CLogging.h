#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "LoggingIf.h"
#include "ShlObjAPI.h"
#include "UniqueHandle.h"

namespace Vantor {
class CObfuscatedIniReader;
}

namespace ETWLogging {

// The rotating file logger: one UTF-16 line per entry in a ring of numbered files under
// ProgramData\Brevant\BVLOGS\[application\]log name\, settings in scrambled "log.ini" files.
// Each entry opens the current file, appends to it (FILE_APPEND_DATA) and closes it again,
// under a machine-wide mutex per set of log files, so threads never share a handle and two
// processes never overwrite each other's lines; the index of the current file is re-read from
// "log.ini" for every entry. Every log file and "log.ini" it opens must be the plain file at its
// own path (no reparse point, a final path that is that path), and the folder levels are
// checked for every entry: an entry that would land anywhere else is dropped. An entry that
// cannot have the mutex within a short wait is dropped and counted, and the next entry written
// says how many were; so does the logger as it ends (Uninit, destruction), when no entry did.
class CLogging : public CLoggingIf {
public:
    // The shell wrapper finds ProgramData (a default one when none is given).
    explicit CLogging(std::shared_ptr<Vantor::ShlObjAPI> shell = nullptr);
    ~CLogging() override;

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
    bool IsLogLevelEnabled(ULONG severity) override;
    void SetMaxEntries(ULONG count) override;
    ULONG GetMaxEntries() override;
    void SetMaxSize(ULONG bytes) override;
    ULONG GetMaxSize() override;
    void SetSeverity(ULONG threshold) override;
    ULONG GetSeverity() override;
    ULONG AddRef() override;
    ULONG Release() override;

    // ProgramData into the buffer: 0; 87 for a null buffer or a failed lookup; STRUNCATE (80)
    // when the path does not fit (the buffer then holds it cut).
    virtual DWORD GetProgramDataFolder(wchar_t* buffer, DWORD characters);

    // Where the files are (after Init).
    const std::wstring& LogFolder() const { return m_logFolder; }
    const std::wstring& FolderSettingsPath() const { return m_folderSettingsPath; }
    const std::wstring& GlobalSettingsPath() const { return m_globalSettingsPath; }
    std::wstring LogFilePath(ULONG index) const;
    ULONG GetOptions() const { return m_options; }

    // One entry's line (without writing it): timestamp, severity, the parts the options ask
    // for, the text, CR LF unless the text ends in a line feed. 87 for an empty text or a
    // severity without a name; throws std::bad_alloc.
    DWORD FormatEntry(const wchar_t* file, const wchar_t* function, int line, ULONG severity, const wchar_t* text,
                      std::wstring& entry) const;
    // The text cut on the right to width characters and padded with spaces on the left to it.
    static std::wstring FitToWidth(const wchar_t* text, ULONG width);

private:
    enum class WriteState { Pending, Ready, Off };

    DWORD WriteEntryLocked(const wchar_t* file, const wchar_t* function, int line, ULONG severity,
                           const wchar_t* text);
    bool IsReadyToWrite();
    DWORD AppendWithNotices(const std::wstring& entry);
    void ReportDroppedEntries();
    DWORD Setup(const wchar_t* appName, HMODULE module, const wchar_t* suffix);
    DWORD BuildPaths();
    DWORD ReadSettings();
    static bool ReadSetting(Vantor::CObfuscatedIniReader& folder, Vantor::CObfuscatedIniReader& global,
                            const wchar_t* key, DWORD defaultValue, DWORD& value);
    static bool IsValidSetting(const wchar_t* key, DWORD value);
    bool EnsureLogFolder();
    DWORD CheckLogPlace() const;
    DWORD OpenCurrentLogFile(Vantor::UniqueKernelHandle& file, bool& indexKept);
    DWORD MoveToLogFile(ULONG current, ULONG next, Vantor::UniqueKernelHandle& file, bool& indexKept);
    bool KeepLastLogIndex(ULONG index);
    std::wstring Notices(ULONG dropped, bool indexKept);
    DWORD OpenLogFile(const std::wstring& path, DWORD disposition, Vantor::UniqueKernelHandle& file);
    ULONG ReadLastLogIndex();
    DWORD WriteLastLogIndex(ULONG index);
    std::wstring LogFileBase() const;
    void Reset();

    std::shared_ptr<Vantor::ShlObjAPI> m_shell;
    bool m_initialised = false;
    bool m_hasAppName = false;
    std::wstring m_appName;
    std::wstring m_logName;
    std::wstring m_processName;
    DWORD m_processId = 0;
    bool m_hasSuffix = false;
    std::wstring m_suffix;
    std::wstring m_logFolder;
    std::wstring m_globalSettingsPath;
    std::wstring m_folderSettingsPath;
    Vantor::UniqueKernelHandle m_mutex;
    std::atomic<LONG> m_references{0};
    std::atomic<ULONG> m_maxSize;
    std::atomic<ULONG> m_maxEntries;
    std::atomic<ULONG> m_threshold;
    std::atomic<ULONG> m_options;
    std::atomic<bool> m_enabled;
    std::atomic<WriteState> m_writeState;
    std::atomic<ULONG> m_droppedEntries{0};  // since the last entry written
    std::atomic<bool> m_indexNoticeGiven{false};
    std::timed_mutex m_writers;                    // this process's writers, one at a time
    // GetTickCount64 of the last full wait that timed out; 0 once the mutex was had again.
    std::atomic<ULONGLONG> m_lastMutexTimeout{0};
};

// "MM/DD/YYYY hh:mm:ss AM$" of the local time.
std::wstring FormatLogTimestamp();
std::wstring FormatLogTimestamp(const SYSTEMTIME& time);

}  // namespace ETWLogging
