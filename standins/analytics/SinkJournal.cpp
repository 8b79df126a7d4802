/*
 * Keeps the sink's journal, knobs and counters where every process can share them. JournalRecord
 * collects comma-led JSON fields. JournalAppend prefixes them with time, process, thread and
 * operation, then appends the finished line to the component's file under a global named mutex.
 * KnobNumber reads a DWORD or numeric text from the knobs key. IncrementCounter does its read, add
 * and write under a second named mutex so concurrent processes do not lose counts.
 */
#include "SinkJournal.h"

#include <shlobj.h>

#include <cstdio>
#include <cwchar>

#include "SinkAbi.h"
#include "SinkHandles.h"

namespace AnalyticsSinkStandIn {

namespace {

constexpr wchar_t kRootKey[] = L"SOFTWARE\\PexloStandins\\Analytics";

void AppendJsonString(std::string& out, std::wstring_view text)
{
    out += '"';
    for (wchar_t unit : text) {
        if (unit == L'"' || unit == L'\\') {
            out += '\\';
            out += static_cast<char>(unit);
        }
        else if (unit < 0x20 || unit > 0x7E) {
            char escaped[8];
            snprintf(escaped, sizeof(escaped), "\\u%04X", static_cast<unsigned>(unit));
            out += escaped;
        }
        else {
            out += static_cast<char>(unit);
        }
    }
    out += '"';
}

std::string UtcNow()
{
    SYSTEMTIME utc{};
    GetSystemTime(&utc);
    char text[40];
    snprintf(text, sizeof(text), "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ", utc.wYear, utc.wMonth, utc.wDay, utc.wHour,
             utc.wMinute, utc.wSecond, utc.wMilliseconds);
    return text;
}

std::wstring JournalFolder()
{
    std::wstring folder = L"C:\\ProgramData";
    PWSTR known = nullptr;
    // Falls back to the fixed folder when the lookup fails; the buffer is freed either way, and it
    // is null on failure.
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &known)))
        folder = known;
    CoTaskMemFree(known);
    return folder + L"\\PexloStandins\\journal";
}

void MakeFolders(const std::wstring& folder)
{
    // Starting the search at index 3 skips the drive's own backslash, so for
    // C:\ProgramData\A\journal it creates C:\ProgramData, then C:\ProgramData\A, then the full
    // folder; folders that already exist are left as they are.
    for (size_t pos = folder.find(L'\\', 3); pos != std::wstring::npos; pos = folder.find(L'\\', pos + 1))
        CreateDirectoryW(folder.substr(0, pos).c_str(), nullptr);
    CreateDirectoryW(folder.c_str(), nullptr);
}

// Holds a named mutex for one scope; an abandoned mutex is still ours.
class NamedLock {
public:
    explicit NamedLock(const wchar_t* name) : m_mutex(OwnHandle(CreateMutexW(nullptr, FALSE, name)))
    {
        if (m_mutex)
            m_held = WaitForSingleObject(m_mutex.get(), 10000) != WAIT_TIMEOUT;
    }
    ~NamedLock()
    {
        if (m_held)
            ReleaseMutex(m_mutex.get());
    }
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

private:
    UniqueHandle m_mutex;
    bool m_held = false;
};

}  // namespace

void JournalRecord::Key(std::string_view key)
{
    // Every field starts with a comma because the body always follows the fixed op field of the
    // line.
    m_body += ',';
    m_body += '"';
    m_body += key;
    m_body += "\":";
}

JournalRecord& JournalRecord::Text(std::string_view key, std::wstring_view value)
{
    Key(key);
    AppendJsonString(m_body, value);
    return *this;
}

JournalRecord& JournalRecord::Number(std::string_view key, long long value)
{
    Key(key);
    m_body += std::to_string(value);
    return *this;
}

JournalRecord& JournalRecord::Bool(std::string_view key, bool value)
{
    Key(key);
    m_body += value ? "true" : "false";
    return *this;
}

JournalRecord& JournalRecord::Hresult(std::string_view key, HRESULT hr)
{
    char text[16];
    // S_OK prints as "0x00000000"; unsigned formatting keeps the high bit of failure codes.
    snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(hr));
    Key(key);
    m_body += '"';
    m_body += text;
    m_body += '"';
    return *this;
}

void JournalAppend(std::wstring_view op, const JournalRecord& fields)
{
    std::string line = "{\"t\":\"" + UtcNow() + "\",\"pid\":" + std::to_string(GetCurrentProcessId()) +
                       ",\"tid\":" + std::to_string(GetCurrentThreadId()) + ",\"op\":";
    AppendJsonString(line, op);
    line += fields.Body();
    line += "}\n";

    // The line is built before the lock is taken, so the mutex covers only folder creation and the
    // write.
    const std::wstring folder = JournalFolder();
    const NamedLock lock((std::wstring(L"Global\\PexloStandins.Journal.") + kComponent).c_str());
    MakeFolders(folder);
    const std::wstring path = folder + L"\\" + kComponent + L".jsonl";
    // OPEN_ALWAYS creates the file on first use, append access sends each write to the end, and
    // the share flags let others read or delete it meanwhile.
    const UniqueHandle file = OwnHandle(CreateFileW(path.c_str(), FILE_APPEND_DATA,
                                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return;
    DWORD written = 0;
    WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

std::optional<long long> KnobNumber(const wchar_t* name)
{
    const std::wstring knobs = std::wstring(kRootKey) + L"\\Knobs";
    BYTE data[256] = {};
    // One wchar_t is held back from the zeroed buffer so any text that fits stays null-terminated.
    DWORD size = sizeof(data) - sizeof(wchar_t);
    DWORD type = 0;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, knobs.c_str(), name, RRF_RT_REG_DWORD | RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY,
                     &type, data, &size) != ERROR_SUCCESS)
        return std::nullopt;
    if (type == REG_DWORD)
        return static_cast<long long>(*reinterpret_cast<const DWORD*>(data));
    const wchar_t* text = reinterpret_cast<const wchar_t*>(data);
    wchar_t* end = nullptr;
    const bool negative = text[0] == L'-';
    // Base 0 accepts decimal, 0x hexadecimal and leading-zero octal; a leading minus is stripped
    // first and reapplied afterwards.
    const unsigned long long magnitude = wcstoull(negative ? text + 1 : text, &end, 0);
    // Empty text or trailing characters give no value.
    if (end == text || *end != L'\0')
        return std::nullopt;
    // A text such as 0x80004005 stands for the 32-bit value, as an HRESULT would be written.
    return negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
}

DWORD IncrementCounter(const wchar_t* name)
{
    const std::wstring counters = std::wstring(kRootKey) + L"\\Counters";
    const NamedLock lock((std::wstring(L"Global\\PexloStandins.Counters.") + kComponent).c_str());
    HKEY opened = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, counters.c_str(), 0, nullptr, 0,
                        KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &opened, nullptr) != ERROR_SUCCESS)
        return 0;
    const UniqueKey key(opened);
    DWORD count = 0;
    DWORD size = sizeof(count);
    DWORD type = 0;
    if (RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(&count), &size) != ERROR_SUCCESS ||
        type != REG_DWORD)
        count = 0;
    ++count;
    if (RegSetValueExW(key.get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count), sizeof(count)) !=
        ERROR_SUCCESS)
        return 0;
    return count;
}

}  // namespace AnalyticsSinkStandIn
