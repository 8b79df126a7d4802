#include "CLogging.h"

#include <shlobj.h>
#include <wchar.h>

#include <chrono>
#include <mutex>
#include <new>

#include "CObfuscatedIniReader.h"
#include "ConfinedFile.h"
#include "FileSystem.h"
#include "LogFolder.h"
#include "StringHelpers.h"
#include "WideFormat.h"

namespace ETWLogging {
namespace {

constexpr ULONG kDefaultMaxSize = 0x40000;
constexpr ULONG kLargestMaxSize = 0xA00000;
constexpr ULONG kDefaultMaxEntries = 3;
constexpr ULONG kFewestEntries = 2;
constexpr ULONG kMostEntries = 100;
constexpr ULONG kDefaultOptions = 0x10;
constexpr ULONG kLargestSeverity = 6;
constexpr ULONG kOffThreshold = 10000;
// Any authenticated user may take the writers' mutex: a holder that does not let go costs each
// entry this much at most, and the entry is dropped.
constexpr DWORD kMutexWaitMs = 200;
// A real "log.ini" is under 1 KB; it is read for every entry, under the mutex.
constexpr ULONGLONG kSettingsFileLimit = 64 * 1024;
constexpr DWORD kPathCharacters = 260;
constexpr size_t kFixedWriteBuffer = 4160;

constexpr ULONG kOptionDebugOutput = 0x01;
constexpr ULONG kOptionProcessThread = 0x04;
constexpr ULONG kOptionFileLine = 0x08;
constexpr ULONG kOptionProcessName = 0x10;
constexpr ULONG kOptionFunction = 0x20;

constexpr wchar_t kSettingsFile[] = L"log.ini";
constexpr wchar_t kSection[] = L"Config";
constexpr wchar_t kLastLogIndex[] = L"LastLogIdx";
constexpr ULONG kNoticeSeverity = 2;  // Warning
constexpr wchar_t kNoticeFile[] = L"CLogging";
constexpr wchar_t kNoticeFunction[] = L"CLogging::WriteEntry";

bool IsNullOrEmpty(const wchar_t* text)
{
    return text == nullptr || text[0] == L'\0';
}

std::wstring WithoutExtension(const std::wstring& filePart)
{
    const size_t dot = filePart.rfind(L'.');
    return dot == std::wstring::npos ? filePart : filePart.substr(0, dot);
}

// A "log.ini" is written only when it is the plain file at its path (made empty first when
// missing, so that the profile functions never create it through a link).
bool MayWriteSettings(const std::wstring& path)
{
    Vantor::UniqueKernelHandle checked;
    return !path.empty() && OpenConfinedFile(path, 0, ConfinedOpen::OpenOrCreate, checked) == ERROR_SUCCESS;
}

bool RewriteSetting(Vantor::CObfuscatedIniReader& settings, const wchar_t* key, DWORD value)
{
    return MayWriteSettings(settings.Path()) && settings.SetDWORD(kSection, key, value);
}

// A "log.ini" that is a link or leads out of its folder is not read: its values stay absent. So
// is one larger than any real one: read under the writers' mutex on every entry, it would stall
// every writer.
bool LoadSettingsFile(Vantor::CObfuscatedIniReader& settings, const std::wstring& path)
{
    if (IsRefusedFile(path))
        return false;
    settings.LimitSize(kSettingsFileLimit);
    return settings.Load(path.c_str());
}

// Holds the writers' mutex for one scope, when there is one; a wait that times out leaves
// the scope without it (Entered false), and the entry is not written.
//
// Threads of one process queue on `writers` first, without a bound: they all make progress, and
// so only one of them at a time waits on the machine-wide mutex, whose wait is bounded because
// any process may hold it. Were every thread to queue there, a busy machine would make an entry
// wait behind every other thread of every process and drop it. While the last full wait of this
// process timed out less than one bound ago, a thread only looks whether the mutex is free
// (one that does not let go then costs the threads queued here one bound in all, not one each).
// Only a full wait opens that window, and the first look that finds the mutex free closes it:
// other processes take the mutex for their own entries all the time, and a look that meets one
// of them must not keep this process from waiting once the holder has let go.
class MutexScope {
public:
    // For an entry.
    MutexScope(HANDLE mutex, std::timed_mutex& writers, std::atomic<ULONGLONG>& lastTimeout)
        : m_mutex(mutex), m_writers(writers)
    {
        if (m_mutex == nullptr)
            return;
        const ULONGLONG timedOut = lastTimeout.load();
        const bool stalled = timedOut != 0 && GetTickCount64() - timedOut < kMutexWaitMs;
        m_owned = Take(stalled ? 0 : kMutexWaitMs);
        if (m_owned && timedOut != 0)
            lastTimeout = 0;
        else if (!m_owned && !stalled)
            lastTimeout = GetTickCount64();
    }

    // For the logger's last words: one bound in all, the queue included. At process exit the
    // other threads are gone, and one may have died holding the queue; that must not hold the
    // exit.
    MutexScope(HANDLE mutex, std::timed_mutex& writers, DWORD boundMs)
        : m_mutex(mutex), m_writers(writers, std::defer_lock)
    {
        const ULONGLONG start = GetTickCount64();
        if (!m_writers.try_lock_for(std::chrono::milliseconds(boundMs)))
            return;
        const ULONGLONG waited = GetTickCount64() - start;
        m_owned = m_mutex == nullptr || Take(waited < boundMs ? static_cast<DWORD>(boundMs - waited) : 0);
    }

    ~MutexScope()
    {
        if (m_owned && m_mutex != nullptr)
            ReleaseMutex(m_mutex);
    }
    MutexScope(const MutexScope&) = delete;
    MutexScope& operator=(const MutexScope&) = delete;

    // Without a mutex, writers of other processes go unserialised rather than not at all.
    bool Entered() const { return m_writers.owns_lock() && (m_mutex == nullptr || m_owned); }

private:
    bool Take(DWORD waitMs) const
    {
        const DWORD wait = WaitForSingleObject(m_mutex, waitMs);
        return wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
    }

    HANDLE m_mutex;
    std::unique_lock<std::timed_mutex> m_writers;
    bool m_owned = false;
};

}  // namespace

std::wstring FormatLogTimestamp(const SYSTEMTIME& time)
{
    const bool afternoon = time.wHour >= 12;
    WORD hour = time.wHour % 12;
    if (hour == 0)
        hour = 12;
    return Vantor::FormatString(L"%02hu/%02hu/%hu %02hu:%02hu:%02hu %ls$", time.wMonth, time.wDay, time.wYear, hour,
                                time.wMinute, time.wSecond, afternoon ? L"PM" : L"AM");
}

std::wstring FormatLogTimestamp()
{
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return FormatLogTimestamp(now);
}

CLogging::CLogging(std::shared_ptr<Vantor::ShlObjAPI> shell)
    : m_shell(shell ? std::move(shell) : std::make_shared<Vantor::ShlObjAPI>())
{
    Reset();
}

CLogging::~CLogging()
{
    ReportDroppedEntries();
    Reset();
}

void CLogging::Reset()
{
    m_hasAppName = false;
    m_appName.clear();
    m_logName.clear();
    m_processName.clear();
    m_hasSuffix = false;
    m_suffix.clear();
    m_logFolder.clear();
    m_globalSettingsPath.clear();
    m_folderSettingsPath.clear();
    m_mutex.reset();
    m_maxSize = kDefaultMaxSize;
    m_maxEntries = kDefaultMaxEntries;
    m_threshold = kDefaultSeverityThreshold;
    m_options = kDefaultOptions;
    m_enabled = true;
    m_writeState = WriteState::Pending;
    m_droppedEntries = 0;
    m_indexNoticeGiven = false;
    m_references = 0;
    m_initialised = false;
}

DWORD CLogging::Init(const wchar_t* appName, HMODULE module, const wchar_t* suffix)
{
    if (m_initialised)
        return kLoggerAlreadyInitialised;
    const DWORD result = Setup(appName, module, suffix);
    if (result != ERROR_SUCCESS)
        Reset();
    return result;
}

DWORD CLogging::Setup(const wchar_t* appName, HMODULE module, const wchar_t* suffix)
{
    m_initialised = false;
    // Names become parts of folder and file names: one that could leave the log folder is refused.
    if ((appName != nullptr && !IsSafeNamePart(appName)) || (suffix != nullptr && !IsSafeNamePart(suffix)))
        return ERROR_INVALID_PARAMETER;
    m_hasAppName = appName != nullptr;
    m_appName = m_hasAppName ? appName : L"";

    std::wstring folder, filePart;
    if (!Vantor::SplitModulePath(nullptr, folder, filePart))
        return ERROR_OUTOFMEMORY;
    m_processName = filePart;
    m_logName = WithoutExtension(filePart);
    if (module != nullptr && Vantor::SplitModulePath(module, folder, filePart))
        m_logName = WithoutExtension(filePart);

    m_hasSuffix = suffix != nullptr;
    m_suffix = m_hasSuffix ? suffix : L"";

    const DWORD built = BuildPaths();
    if (built != ERROR_SUCCESS)
        return built;
    m_mutex = OpenLogFileMutex(LogFileBase());
    ReadSettings();
    m_processId = GetCurrentProcessId();
    m_initialised = true;
    return ERROR_SUCCESS;
}

DWORD CLogging::BuildPaths()
{
    if ((m_hasAppName && m_appName.empty()) || m_logName.empty())
        return ERROR_INVALID_PARAMETER;
    wchar_t programData[kPathCharacters] = {};
    const DWORD found = GetProgramDataFolder(programData, kPathCharacters);
    if (found != ERROR_SUCCESS)
        return found;
    const std::wstring base = std::wstring(programData) + L"\\Brevant\\" + L"BVLOGS" + L"\\";
    m_logFolder = m_hasAppName ? Vantor::FormatString(L"%ls%ls\\%ls", base.c_str(), m_appName.c_str(), m_logName.c_str())
                               : Vantor::FormatString(L"%ls%ls", base.c_str(), m_logName.c_str());
    m_folderSettingsPath = Vantor::FormatString(L"%ls\\%ls", m_logFolder.c_str(), kSettingsFile);
    m_globalSettingsPath = Vantor::FormatString(L"%ls%ls", base.c_str(), kSettingsFile);
    return ERROR_SUCCESS;
}

DWORD CLogging::GetProgramDataFolder(wchar_t* buffer, DWORD characters)
{
    if (buffer == nullptr || characters == 0)
        return ERROR_INVALID_PARAMETER;
    Vantor::UniqueCoTaskMemString path;
    if (FAILED(m_shell->SHGetKnownFolderPath(FOLDERID_ProgramData, KF_FLAG_CREATE, nullptr, path.put())) || !path)
        return ERROR_INVALID_PARAMETER;
    // A cut path names another folder: the copy's result (STRUNCATE) fails Init rather than
    // let the logger write there.
    const errno_t copied = wcsncpy_s(buffer, characters, path.get(), _TRUNCATE);
    return static_cast<DWORD>(copied);
}

DWORD CLogging::ReadSettings()
{
    if (!Vantor::FileExists(m_folderSettingsPath.c_str()) && !Vantor::FileExists(m_globalSettingsPath.c_str()))
        return ERROR_SUCCESS;
    Vantor::CObfuscatedIniReader folder, global;
    LoadSettingsFile(folder, m_folderSettingsPath);
    LoadSettingsFile(global, m_globalSettingsPath);
    DWORD value = 0;
    if (ReadSetting(folder, global, L"Enable", 1, value))
        m_enabled = value != 0;
    if (ReadSetting(folder, global, L"MaxSize", kDefaultMaxSize, value))
        SetMaxSize(value);
    if (ReadSetting(folder, global, L"MaxEntries", kDefaultMaxEntries, value))
        SetMaxEntries(value);
    if (ReadSetting(folder, global, L"Severity", kDefaultSeverityThreshold, value))
        m_threshold = value;  // as stored: 0 lets every severity pass
    if (ReadSetting(folder, global, L"Options", kDefaultOptions, value))
        m_options = value;
    return ERROR_SUCCESS;
}

bool CLogging::ReadSetting(Vantor::CObfuscatedIniReader& folder, Vantor::CObfuscatedIniReader& global,
                           const wchar_t* key, DWORD defaultValue, DWORD& value)
{
    if (IsNullOrEmpty(key))
        return false;
    DWORD found = 0;
    if (folder.GetDWORD(kSection, key, found)) {
        if (IsValidSetting(key, found)) {
            value = found;
            return true;
        }
        value = defaultValue;
        if (!RewriteSetting(folder, key, defaultValue))
            return false;
    }
    if (global.GetDWORD(kSection, key, found)) {
        if (IsValidSetting(key, found)) {
            value = found;
            return true;
        }
        value = defaultValue;
        return RewriteSetting(global, key, defaultValue);
    }
    value = defaultValue;
    return true;
}

bool CLogging::IsValidSetting(const wchar_t* key, DWORD value)
{
    if (IsNullOrEmpty(key))
        return false;
    if (_wcsicmp(key, L"MaxSize") == 0)
        return value >= kDefaultMaxSize && value <= kLargestMaxSize;
    if (_wcsicmp(key, L"MaxEntries") == 0)
        return value >= kFewestEntries && value <= kMostEntries;
    if (_wcsicmp(key, L"Severity") == 0)
        return value < 7;
    return true;
}

DWORD CLogging::Register()
{
    return ERROR_SUCCESS;
}

DWORD CLogging::GetLoggerName(std::wstring&)
{
    return ERROR_SUCCESS;
}

DWORD CLogging::GetAppName(std::wstring&)
{
    return ERROR_SUCCESS;
}

DWORD CLogging::Uninit()
{
    if (!m_initialised)
        return kLoggerNotInitialised;
    ReportDroppedEntries();
    Reset();
    return ERROR_SUCCESS;
}

void CLogging::SetEnabled(bool enabled)
{
    m_enabled = enabled;
}

bool CLogging::IsEnabled()
{
    return m_enabled;
}

DWORD CLogging::Log(ULONG severity, const wchar_t* file, const wchar_t* function, int line, const wchar_t* format,
                    ...)
{
    if (!m_enabled || severity < m_threshold)
        return ERROR_SUCCESS;
    wchar_t buffer[kFixedWriteBuffer];
    va_list args;
    va_start(args, format);
    Vantor::FormatWideTruncatedV(buffer, kFixedWriteBuffer, format, args);
    va_end(args);
    return WriteEntry(file, function, line, severity, buffer);
}

bool CLogging::IsLogLevelEnabled(ULONG severity)
{
    return severity >= m_threshold;
}

void CLogging::SetMaxEntries(ULONG count)
{
    m_maxEntries = count < kFewestEntries ? kFewestEntries : (count > kMostEntries ? kMostEntries : count);
}

ULONG CLogging::GetMaxEntries()
{
    return m_maxEntries;
}

void CLogging::SetMaxSize(ULONG bytes)
{
    m_maxSize = bytes < kDefaultMaxSize ? kDefaultMaxSize : (bytes > kLargestMaxSize ? kLargestMaxSize : bytes);
}

ULONG CLogging::GetMaxSize()
{
    return m_maxSize;
}

void CLogging::SetSeverity(ULONG threshold)
{
    m_threshold = threshold == 0 ? 1 : (threshold > kLargestSeverity ? kLargestSeverity : threshold);
}

ULONG CLogging::GetSeverity()
{
    return m_threshold;
}

ULONG CLogging::AddRef()
{
    return static_cast<ULONG>(++m_references);
}

ULONG CLogging::Release()
{
    const LONG count = --m_references;
    if (count == 0)
        delete this;
    return static_cast<ULONG>(count);
}

DWORD CLogging::WriteEntry(const wchar_t* file, const wchar_t* function, int line, ULONG severity,
                           const wchar_t* text)
{
    // Log calls come from functions that must not throw: running out of memory loses the entry.
    try {
        return WriteEntryLocked(file, function, line, severity, text);
    } catch (const std::bad_alloc&) {
        return ERROR_OUTOFMEMORY;
    }
}

DWORD CLogging::WriteEntryLocked(const wchar_t* file, const wchar_t* function, int line, ULONG severity,
                                 const wchar_t* text)
{
    MutexScope serialised(m_mutex.get(), m_writers, m_lastMutexTimeout);
    if (!serialised.Entered()) {
        ++m_droppedEntries;
        return ERROR_TIMEOUT;
    }
    if (!IsReadyToWrite() || IsNullOrEmpty(text))
        return ERROR_INVALID_PARAMETER;

    // Formatted first, so that an entry that cannot be written touches no file.
    std::wstring entry;
    const DWORD formatted = FormatEntry(file, function, line, severity, text, entry);
    if (formatted != ERROR_SUCCESS)
        return formatted;
    return AppendWithNotices(entry);
}

bool CLogging::IsReadyToWrite()
{
    const WriteState state = m_writeState;
    return state == WriteState::Ready || (state == WriteState::Pending && EnsureLogFolder());
}

// Under the writers' mutex.
DWORD CLogging::AppendWithNotices(const std::wstring& entry)
{
    const DWORD confined = CheckLogPlace();
    if (confined != ERROR_SUCCESS)
        return confined;
    Vantor::UniqueKernelHandle logFile;
    bool indexKept = true;
    const DWORD opened = OpenCurrentLogFile(logFile, indexKept);
    if (opened != ERROR_SUCCESS)
        return opened;

    // Notices go in the same write as the entry, so that they land where it does.
    const ULONG dropped = m_droppedEntries;
    const std::wstring lines = Notices(dropped, indexKept) + entry;
    if (lines.empty())
        return ERROR_SUCCESS;
    const DWORD bytes = static_cast<DWORD>(lines.size() * sizeof(wchar_t));
    DWORD written = 0;
    const BOOL wrote = WriteFile(logFile.get(), lines.data(), bytes, &written, nullptr);
    const DWORD result = wrote ? ERROR_SUCCESS : GetLastError();
    if (wrote)
        m_droppedEntries -= dropped;  // else the next entry written says so
    if ((m_options & kOptionDebugOutput) != 0)
        OutputDebugStringW(lines.c_str());
    return result;
}

// Entries dropped after the last one written would otherwise go unmentioned: the log would end
// as if nothing were missing.
void CLogging::ReportDroppedEntries()
{
    if (!m_initialised || m_droppedEntries == 0)
        return;
    try {
        MutexScope serialised(m_mutex.get(), m_writers, kMutexWaitMs);
        if (serialised.Entered() && IsReadyToWrite())
            AppendWithNotices(std::wstring());
    } catch (const std::bad_alloc&) {
        // Ending goes on without the notice.
    }
}

std::wstring CLogging::Notices(ULONG dropped, bool indexKept)
{
    std::wstring notices;
    const auto add = [this, &notices](int line, const std::wstring& text) {
        std::wstring entry;
        if (FormatEntry(kNoticeFile, kNoticeFunction, line, kNoticeSeverity, text.c_str(), entry) == ERROR_SUCCESS)
            notices += entry;
    };
    if (dropped != 0)
        add(__LINE__, Vantor::FormatString(L"%lu entries were dropped: the log files were busy for more than %lu ms",
                                           dropped, kMutexWaitMs));
    if (!indexKept && !m_indexNoticeGiven.exchange(true))
        add(__LINE__, Vantor::FormatString(L"LastLogIdx cannot be kept in %ls: entries are appended to the current "
                                           L"file instead of starting the next one",
                                           m_folderSettingsPath.c_str()));
    return notices;
}

bool CLogging::EnsureLogFolder()
{
    if (!m_logFolder.empty() && CreateLogFolder(m_logFolder) == ERROR_SUCCESS) {
        m_writeState = WriteState::Ready;
        return true;
    }
    // Off for good (until Uninit): no entry is tried again against a folder that cannot be made.
    m_enabled = false;
    m_threshold = kOffThreshold;
    m_writeState = WriteState::Off;
    return false;
}

DWORD CLogging::CheckLogPlace() const
{
    // A folder level or the folder "log.ini" may be swapped for a link at any time: both are
    // checked for every entry, not only when the folder is made.
    const DWORD folder = CheckLogFolder(m_logFolder);
    if (folder != ERROR_SUCCESS)
        return folder;
    return IsRefusedFile(m_folderSettingsPath) ? ERROR_CANT_ACCESS_FILE : ERROR_SUCCESS;
}

std::wstring CLogging::LogFileBase() const
{
    std::wstring base = Vantor::FormatString(L"%ls\\%ls", m_logFolder.c_str(), m_logName.c_str());
    if (m_hasSuffix)
        base += L"_" + m_suffix;
    return base;
}

std::wstring CLogging::LogFilePath(ULONG index) const
{
    return LogFileBase() + Vantor::FormatString(L"%0.3lu%ls", index, L".log");
}

DWORD CLogging::OpenCurrentLogFile(Vantor::UniqueKernelHandle& file, bool& indexKept)
{
    indexKept = true;
    if (m_logFolder.empty() || m_logName.empty() || (m_hasSuffix && m_suffix.empty()))
        return ERROR_INVALID_PARAMETER;
    const ULONG index = ReadLastLogIndex();
    const ULONG maxEntries = m_maxEntries;
    if (index >= maxEntries)
        return MoveToLogFile(0, 0, file, indexKept);
    const std::wstring path = LogFilePath(index);
    WIN32_FIND_DATAW found{};
    Vantor::UniqueFindHandle find(FindFirstFileW(path.c_str(), &found));
    if (!find)
        return OpenLogFile(path, CREATE_ALWAYS, file);
    find.reset();
    const ULONGLONG size = (static_cast<ULONGLONG>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    if (size < m_maxSize)
        return OpenLogFile(path, OPEN_EXISTING, file);
    const ULONG next = index + 1 < maxEntries ? index + 1 : 0;
    return MoveToLogFile(index, next, file, indexKept);
}

DWORD CLogging::MoveToLogFile(ULONG current, ULONG next, Vantor::UniqueKernelHandle& file, bool& indexKept)
{
    // Restarting a file on an index that does not stick would restart it on every entry,
    // each one wiping the last: the entry goes to the end of the current file instead.
    indexKept = KeepLastLogIndex(next);
    if (indexKept)
        return OpenLogFile(LogFilePath(next), CREATE_ALWAYS, file);
    const std::wstring path = LogFilePath(current);
    const DWORD opened = OpenLogFile(path, OPEN_EXISTING, file);
    return opened == ERROR_FILE_NOT_FOUND ? OpenLogFile(path, CREATE_ALWAYS, file) : opened;
}

bool CLogging::KeepLastLogIndex(ULONG index)
{
    if (WriteLastLogIndex(index) != ERROR_SUCCESS)
        return false;
    Vantor::CObfuscatedIniReader settings;
    DWORD readBack = 0;
    return LoadSettingsFile(settings, m_folderSettingsPath) && settings.GetDWORD(kSection, kLastLogIndex, readBack) &&
           readBack == index;
}

DWORD CLogging::OpenLogFile(const std::wstring& path, DWORD disposition, Vantor::UniqueKernelHandle& file)
{
    if (path.empty())
        return ERROR_INVALID_PARAMETER;
    // An existing file is only ever appended to: every write lands at its end, whoever else
    // has it open. A new or restarted file is written from its start.
    const bool append = disposition == OPEN_EXISTING;
    const DWORD access = append ? (FILE_APPEND_DATA | SYNCHRONIZE) : GENERIC_WRITE;
    const DWORD opened =
        OpenConfinedFile(path, access, append ? ConfinedOpen::Existing : ConfinedOpen::Restart, file);
    if (opened != ERROR_SUCCESS)
        return opened;
    if (!append) {
        static const BYTE kByteOrderMark[] = {0xFF, 0xFE};
        DWORD written = 0;
        WriteFile(file.get(), kByteOrderMark, sizeof(kByteOrderMark), &written, nullptr);
    }
    return ERROR_SUCCESS;
}

ULONG CLogging::ReadLastLogIndex()
{
    if (!Vantor::FileExists(m_folderSettingsPath.c_str()))
        return 0;
    Vantor::CObfuscatedIniReader settings;
    DWORD index = 0;
    if (!LoadSettingsFile(settings, m_folderSettingsPath) || !settings.GetDWORD(kSection, kLastLogIndex, index))
        return 0;
    return index;
}

DWORD CLogging::WriteLastLogIndex(ULONG index)
{
    if (m_folderSettingsPath.empty())
        return ERROR_INVALID_PARAMETER;
    if (!MayWriteSettings(m_folderSettingsPath))
        return ERROR_CANT_ACCESS_FILE;
    Vantor::CObfuscatedIniReader settings;
    LoadSettingsFile(settings, m_folderSettingsPath);
    return settings.SetDWORD(kSection, kLastLogIndex, index) ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
}

std::wstring CLogging::FitToWidth(const wchar_t* text, ULONG width)
{
    const std::wstring cut = std::wstring(text ? text : L"").substr(0, width);
    return Vantor::FormatString(Vantor::FormatString(L"%%%lus", width).c_str(), cut.c_str());
}

DWORD CLogging::FormatEntry(const wchar_t* file, const wchar_t* function, int line, ULONG severity,
                            const wchar_t* text, std::wstring& entry) const
{
    entry.clear();
    if (IsNullOrEmpty(text))
        return ERROR_INVALID_PARAMETER;
    const ULONG options = m_options;
    std::wstring processPart, threadPart, filePart, functionPart;
    if ((options & kOptionProcessName) != 0 && !m_processName.empty())
        processPart = Vantor::FormatString(L"[%ls]$", FitToWidth(m_processName.c_str(), 15).c_str());
    if ((options & kOptionProcessThread) != 0)
        threadPart = Vantor::FormatString(L"[PID:%5lu TID:%5lu]$", m_processId, GetCurrentThreadId());
    if ((options & kOptionFileLine) != 0 && !IsNullOrEmpty(file)) {
        const wchar_t* separator = wcsrchr(file, L'\\');
        const std::wstring name = FitToWidth(separator ? separator + 1 : file, 20);
        filePart = Vantor::FormatString(L"[%ls:%5d]$", name.c_str(), line);
    }
    if ((options & kOptionFunction) != 0 && !IsNullOrEmpty(function))
        functionPart = Vantor::FormatString(L"[%ls()]$", FitToWidth(function, 40).c_str());

    const wchar_t* severityName = SeverityName(severity);
    if (severityName == nullptr)
        return ERROR_INVALID_PARAMETER;

    entry = Vantor::FormatString(L"%ls -- (%ls)$", FormatLogTimestamp().c_str(), severityName);
    const std::pair<ULONG, const std::wstring*> parts[] = {
        {kOptionProcessName, &processPart},
        {kOptionProcessThread, &threadPart},
        {kOptionFileLine, &filePart},
        {kOptionFunction, &functionPart},
    };
    for (const auto& [bit, part] : parts) {
        if ((options & bit) != 0)
            entry += L" " + *part;
    }
    entry += L" ";
    entry += text;
    if (entry.back() != L'\n')
        entry += L"\r\n";
    return ERROR_SUCCESS;
}

}  // namespace ETWLogging
