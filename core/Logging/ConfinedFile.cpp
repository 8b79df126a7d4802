/*
 * Opens a file only once its handle proves to be the plain file at the path asked for. Open opens
 * a reparse point as itself, IsPlainFile reads the handle's attribute tag, and CheckConfinedFile
 * compares the handle's final path with the full form of the path, both without a long-path
 * prefix. OpenConfinedFile tries the existing file first and creates one with CREATE_NEW only when
 * it is missing and the mode allows. It checks either handle before returning it, and empties a
 * Restart file only after that check. IsRefusedFile runs the same check on an open that asks for
 * no data access.
 */
#include "ConfinedFile.h"

#include <vector>

namespace ETWLogging {
namespace {

// Every refusal returns this one code, so callers can tell a refused file from an open that failed
// for its own reasons.
constexpr DWORD kRefused = ERROR_CANT_ACCESS_FILE;
constexpr DWORD kShareMode = FILE_SHARE_READ | FILE_SHARE_WRITE;
// FILE_FLAG_OPEN_REPARSE_POINT opens a link or junction itself rather than its target.
constexpr DWORD kOpenFlags = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;

// The path without a "\\?\" (or "\\?\UNC\") prefix, as GetFullPathNameW writes it.
std::wstring WithoutLongPrefix(const std::wstring& path)
{
    // The UNC form is tested first because it also starts with "\\?\". For example,
    // "\\?\UNC\srv\share\a.log" becomes "\\srv\share\a.log".
    if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0)
        return L"\\\\" + path.substr(8);
    if (path.compare(0, 4, L"\\\\?\\") == 0)
        return path.substr(4);
    return path;
}

std::wstring FinalPath(HANDLE file)
{
    std::vector<wchar_t> buffer(MAX_PATH);
    DWORD length = GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()),
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    // When the buffer is too small, the call returns the size it needs including the terminator,
    // so the retry gets that much room.
    if (length >= buffer.size()) {
        buffer.resize(length + 1);
        length = GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    }
    // A zero length is a failure, and so is a second result that still does not fit (the path
    // changed between the calls). Both yield an empty string, which CheckConfinedFile refuses.
    if (length == 0 || length >= buffer.size())
        return std::wstring();
    return WithoutLongPrefix(std::wstring(buffer.data(), length));
}

std::wstring FullPath(const std::wstring& path)
{
    // With no buffer the call returns the size needed including the terminator; a success returns
    // the length without it, so a length of at least needed means the path did not fit.
    const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        return std::wstring();
    std::vector<wchar_t> buffer(needed);
    const DWORD length = GetFullPathNameW(path.c_str(), needed, buffer.data(), nullptr);
    if (length == 0 || length >= needed)
        return std::wstring();
    return WithoutLongPrefix(std::wstring(buffer.data(), length));
}

// Neither a reparse point (opened as itself, so its tag shows) nor a folder; what cannot be
// told is not trusted.
bool IsPlainFile(HANDLE file)
{
    FILE_ATTRIBUTE_TAG_INFO tag{};
    return GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof(tag)) &&
           (tag.FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0;
}

HANDLE Open(const std::wstring& path, DWORD access, DWORD disposition)
{
    // FILE_READ_ATTRIBUTES is always added, so the tag query also works for an open with no other
    // access, such as the one in IsRefusedFile.
    return CreateFileW(path.c_str(), access | FILE_READ_ATTRIBUTES, kShareMode, nullptr, disposition, kOpenFlags,
                       nullptr);
}

}  // namespace

DWORD CheckConfinedFile(HANDLE file, const std::wstring& path)
{
    // The plain-file test runs before the path comparison, so a folder or reparse point is refused
    // even when its path matches.
    if (!IsPlainFile(file))
        return kRefused;
    // Where links are followed anyway (or a folder level was swapped), only the final path tells.
    const std::wstring actual = FinalPath(file);
    const std::wstring expected = FullPath(path);
    // Paths compare ordinally and ignoring case, so "C:\Data\Log.ini" matches "c:\data\LOG.INI".
    if (actual.empty() || expected.empty() ||
        CompareStringOrdinal(actual.c_str(), static_cast<int>(actual.size()), expected.c_str(),
                             static_cast<int>(expected.size()), TRUE) != CSTR_EQUAL)
        return kRefused;
    return ERROR_SUCCESS;
}

DWORD OpenConfinedFile(const std::wstring& path, DWORD access, ConfinedOpen how, Vantor::UniqueKernelHandle& file)
{
    // The existing file is tried first so that a file already there is never recreated.
    file.reset(Open(path, access, OPEN_EXISTING));
    bool created = false;
    if (!file) {
        const DWORD error = GetLastError();
        // Only ERROR_FILE_NOT_FOUND in a creating mode leads on to creation; any other error, such
        // as access denied, is returned unchanged.
        if (how == ConfinedOpen::Existing || error != ERROR_FILE_NOT_FOUND)
            return error;
        file.reset(Open(path, access, CREATE_NEW));
        if (!file) {
            // There but not to be opened: a link to nowhere, whose target must not be made.
            const DWORD failure = GetLastError();
            return failure == ERROR_FILE_EXISTS ? kRefused : failure;
        }
        // A newly created file is already empty, so Restart skips the truncation for it.
        created = true;
    }
    // Both opened and newly created handles are checked; on a refusal the handle is closed, so the
    // caller is left with an empty handle.
    const DWORD checked = CheckConfinedFile(file.get(), path);
    if (checked != ERROR_SUCCESS) {
        file.reset();
        return checked;
    }
    // A fresh handle's file pointer is at 0, so SetEndOfFile here cuts the file to zero length.
    if (how == ConfinedOpen::Restart && !created && !SetEndOfFile(file.get())) {
        const DWORD error = GetLastError();
        file.reset();
        return error;
    }
    return ERROR_SUCCESS;
}

bool IsRefusedFile(const std::wstring& path)
{
    // An open that fails returns false, so a missing file is not counted as refused.
    Vantor::UniqueKernelHandle file(Open(path, 0, OPEN_EXISTING));
    return file && CheckConfinedFile(file.get(), path) != ERROR_SUCCESS;
}

}  // namespace ETWLogging
