/*
 * Keeps one JSON-lines journal file per component under ProgramData and reads it back for tests.
 * JournalAppend builds one line holding the time, process, thread and op, followed by the caller's
 * fields. It appends that line under a named mutex per component, which JournalRead and
 * JournalClear also take, so no line is read or cleared half-written. JournalRead splits the file
 * into lines and parses each flat object into an entry; the op-filtered overload and the
 * JournalEntry accessors work on those entries.
 */
#include "common/Journal.h"

#include <windows.h>

#include <shlobj.h>

#include <cstdio>
#include <exception>

#include "common/NamedMutexLock.h"
#include "common/Unique.h"

namespace Standins {
namespace {

std::string UtcNow()
{
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    return JournalTime(now);
}

void MakeFolders(const std::wstring& folder)
{
    // Creates each level in turn; existing levels are fine.
    for (size_t pos = folder.find(L'\\', 3); pos != std::wstring::npos; pos = folder.find(L'\\', pos + 1))
        CreateDirectoryW(folder.substr(0, pos).c_str(), nullptr);
    CreateDirectoryW(folder.c_str(), nullptr);
}

HANDLE OpenForAppend(const std::wstring& path)
{
    // With FILE_APPEND_DATA alone, each write lands at the current end of file. OPEN_ALWAYS
    // creates the journal on first use, and the wide sharing lets readers and deleters keep it
    // open.
    return CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool WriteWhole(HANDLE file, const std::string& line)
{
    DWORD written = 0;
    // A short write counts as a failure, so a partial line is reported as false.
    return WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) && written == line.size();
}

std::string ReadAll(const std::wstring& path)
{
    UniqueKernelHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    std::string text;
    if (!file)
        return text;
    char buffer[65536];
    DWORD read = 0;
    // Reads until ReadFile fails or returns 0 bytes at end of file.
    while (ReadFile(file.get(), buffer, sizeof(buffer), &read, nullptr) && read > 0)
        text.append(buffer, read);
    return text;
}

}  // namespace

std::string JournalTime(const FILETIME& time)
{
    SYSTEMTIME utc{};
    if (!FileTimeToSystemTime(&time, &utc))
        return std::string();
    char text[40];
    // The fields have fixed width, so entries of one journal sort as text in time order.
    snprintf(text, sizeof(text), "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ", utc.wYear, utc.wMonth, utc.wDay, utc.wHour,
             utc.wMinute, utc.wSecond, utc.wMilliseconds);
    return text;
}

std::wstring JournalMutexName(std::wstring_view component)
{
    return L"Global\\PexloStandins.Journal." + std::wstring(component);
}

std::wstring JournalFolder()
{
    std::wstring folder = L"C:\\ProgramData";
    PWSTR known = nullptr;
    // Falls back to C:\ProgramData when the known folder cannot be resolved; CoTaskMemFree accepts
    // the null left behind on failure.
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &known)))
        folder = known;
    CoTaskMemFree(known);
    return folder + L"\\PexloStandins\\journal";
}

std::wstring JournalPath(std::wstring_view component)
{
    return JournalFolder() + L"\\" + std::wstring(component) + L".jsonl";
}

bool JournalAppend(std::wstring_view component, std::wstring_view op, const JsonRecord& fields)
{
    try {
        JsonRecord head;
        head.Raw("t", "\"" + UtcNow() + "\"")
            .Number("pid", GetCurrentProcessId())
            .Number("tid", GetCurrentThreadId())
            .Text("op", op);
        // The line is formatted before the lock is taken, which keeps the locked section to the
        // file work.
        std::string line = "{" + head.Body();
        if (!fields.Body().empty())
            line += "," + fields.Body();
        line += "}\n";

        NamedMutexLock lock(JournalMutexName(component));
        const std::wstring path = JournalPath(component);
        UniqueKernelHandle file(OpenForAppend(path));
        // Only a missing folder leads to creating it and retrying once; any other open failure
        // returns false.
        if (!file && GetLastError() == ERROR_PATH_NOT_FOUND) {
            MakeFolders(JournalFolder());
            file.reset(OpenForAppend(path));
        }
        return file && WriteWhole(file.get(), line);
    } catch (const std::exception&) {
        return false;
    }
}

std::wstring JournalEntry::Text(const std::string& key) const
{
    const auto found = fields.find(key);
    // Missing keys and values of another kind read as empty text.
    if (found == fields.end() || found->second.kind != JsonField::Kind::String)
        return {};
    return found->second.text;
}

long long JournalEntry::Number(const std::string& key, long long otherwise) const
{
    const auto found = fields.find(key);
    // Bool fields are also accepted here; a missing key or any other kind gives `otherwise`.
    if (found == fields.end() ||
        (found->second.kind != JsonField::Kind::Number && found->second.kind != JsonField::Kind::Bool))
        return otherwise;
    return found->second.number;
}

std::vector<JournalEntry> JournalRead(std::wstring_view component)
{
    std::string text;
    {
        // The lock covers only the file read; parsing happens after it is released.
        NamedMutexLock lock(JournalMutexName(component));
        text = ReadAll(JournalPath(component));
    }
    std::vector<JournalEntry> entries;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        JournalEntry entry;
        entry.line = text.substr(start, end - start);
        // A trailing CR is dropped, so files with CRLF endings parse the same way.
        if (!entry.line.empty() && entry.line.back() == '\r')
            entry.line.pop_back();
        if (!entry.line.empty()) {
            // A line that fails to parse is still returned, with its raw text and no fields.
            if (auto fields = ParseFlatJson(entry.line))
                entry.fields = std::move(*fields);
            entries.push_back(std::move(entry));
        }
        start = end + 1;
    }
    return entries;
}

std::vector<JournalEntry> JournalRead(std::wstring_view component, std::wstring_view op)
{
    std::vector<JournalEntry> matching;
    for (JournalEntry& entry : JournalRead(component))
        if (entry.Op() == op)
            matching.push_back(std::move(entry));
    return matching;
}

bool JournalClear(std::wstring_view component)
{
    try {
        NamedMutexLock lock(JournalMutexName(component));
        // Deleting the file empties the journal; a missing file or folder already counts as
        // cleared.
        if (DeleteFileW(JournalPath(component).c_str()))
            return true;
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return true;
        // Someone has it open without delete sharing: empty it instead.
        UniqueKernelHandle file(CreateFileW(JournalPath(component).c_str(), GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        return static_cast<bool>(file);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace Standins
