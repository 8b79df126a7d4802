/*
 * Wraps Win32 file and folder calls into helpers that answer with bools or Win32 codes. Deletion
 * is mutually recursive: RemoveDirectoryTree empties a folder through DeleteFiles with a "*.*"
 * pattern, and DeleteFiles hands each sub-folder back to RemoveDirectoryTree through DeleteMatch,
 * while folder links are removed as links. Creation goes from CreateDirectories, which makes the
 * path absolute, to CreateDirectoryLevels, which creates the parents first by recursing on the
 * path cut at its last "\".
 */
#include "FileSystem.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <wchar.h>

#include <vector>

#include "StringHelpers.h"
#include "UniqueHandle.h"

namespace Vantor {
namespace {

constexpr wchar_t kLongPathPrefix[] = L"\\\\?\\";
constexpr size_t kLongPathPrefixLength = 4;
constexpr DWORD kModulePathStep = 255;

bool IsNullOrEmpty(const wchar_t* text)
{
    return text == nullptr || text[0] == L'\0';
}

bool IsDotOrDotDot(const wchar_t* name)
{
    return wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0;
}

bool StartsWithLongPathPrefix(const std::wstring& path)
{
    // A path shorter than the prefix compares unequal, so it is never taken for a long path.
    return path.compare(0, kLongPathPrefixLength, kLongPathPrefix) == 0;
}

void ClearReadOnly(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // A failure here is ignored; the delete or remove that follows reports it.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
        SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
}

bool IsFolderLink(DWORD attributes)
{
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// A junction or folder symbolic link is removed as the link itself, so that a walk never
// deletes anything outside the tree it was given.
bool RemoveFolderLink(const std::wstring& path)
{
    ClearReadOnly(path);
    return RemoveDirectoryW(path.c_str()) != FALSE;
}

bool DeleteMatch(const std::wstring& folderPart, const WIN32_FIND_DATAW& match, bool recursive)
{
    const std::wstring path = folderPart + match.cFileName;
    if ((match.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        // The "." and ".." entries of a listing, and every folder met by a non-recursive delete,
        // count as success without being touched.
        if (IsDotOrDotDot(match.cFileName) || !recursive)
            return true;
        if (IsFolderLink(match.dwFileAttributes))
            return RemoveFolderLink(path);
        return RemoveDirectoryTree(path.c_str());
    }
    // The attributes come from the listing itself; a failure to clear read-only shows up as
    // DeleteFileW's failure.
    SetFileAttributesW(path.c_str(), match.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
    return DeleteFileW(path.c_str()) != FALSE;
}

// The folder path made absolute with the current folder. A network or long path
// ("\\server\share\x", "\\?\C:\x") is absolute already: put on the current drive it would
// create its folders on the local disk. A name without "\" goes below the current folder even
// when it looks like "C:x": taken as it is it would create nothing and still succeed.
std::wstring AbsoluteFolderPath(const wchar_t* path)
{
    const std::wstring given(path);
    if (given.compare(0, 2, L"\\\\") == 0)
        return given;
    // With current folder "D:\work": "logs\a" becomes "D:\work\logs\a", "\logs" becomes "D:\logs",
    // and "E:\logs" is returned unchanged.
    const std::wstring current = GetCurrentFolder();
    if (given.find(L'\\') == std::wstring::npos)
        return FormatString(L"%ls\\%ls", current.c_str(), path);
    if (given[0] == L'\\')
        return FormatString(L"%ls%ls", current.substr(0, 2).c_str(), path);  // the current drive's root
    if (given.size() >= 2 && given[1] == L':')
        return given;
    return FormatString(L"%ls\\%ls", current.c_str(), path);  // relative to the current folder
}

}  // namespace

std::wstring GetModuleFilePath(HMODULE module)
{
    std::vector<wchar_t> buffer;
    DWORD length = 0;
    do {
        // The buffer grows by 255 characters until the answer is shorter than it, since
        // GetModuleFileNameW returns the buffer size when it had to cut the path; a 300-character
        // path takes two passes, 255 then 510.
        buffer.resize(buffer.size() + kModulePathStep);
        length = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return std::wstring();
    } while (length >= buffer.size());
    return std::wstring(buffer.data(), length);
}

bool SplitModulePath(HMODULE module, std::wstring& folder, std::wstring& filePart)
{
    const std::wstring path = GetModuleFilePath(module);
    const size_t separator = path.rfind(L'\\');
    // folder and filePart are left untouched when false is returned, for an empty path or one
    // without "\".
    if (path.empty() || separator == std::wstring::npos)
        return false;
    folder = path.substr(0, separator);
    filePart = path.substr(separator + 1);
    return true;
}

std::wstring GetCurrentFolder()
{
    std::vector<wchar_t> buffer(MAX_PATH);
    // Each pass retries with the size the last call asked for, so a current folder that changed in
    // between still fits on a later pass.
    for (;;) {
        const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0)
            return std::wstring();
        if (length < buffer.size())
            return std::wstring(buffer.data(), length);
        buffer.resize(length);  // the answer is the size needed, terminator included
    }
}

bool FileExists(const wchar_t* path)
{
    if (IsNullOrEmpty(path))
        return false;
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool DirectoryExists(const wchar_t* path)
{
    if (IsNullOrEmpty(path))
        return false;
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsRegularFile(const wchar_t* path)
{
    if (IsNullOrEmpty(path))
        return false;
    struct _stat64 status {};
    // A path that _wstat64 cannot read counts as not regular.
    return _wstat64(path, &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFREG;
}

bool DeleteFiles(const wchar_t* pattern, bool recursive)
{
    if (IsNullOrEmpty(pattern) || IsDotOrDotDot(pattern))
        return false;
    const std::wstring text(pattern);
    const size_t separator = text.rfind(L'\\');
    // The pattern needs a folder part and a name after its last "\": "C:\logs\*.log" gives
    // folderPart "C:\logs\", to which each match's name is joined, while "C:\logs\" is refused.
    if (separator == std::wstring::npos || separator + 1 == text.size())
        return false;
    const std::wstring folderPart = text.substr(0, separator + 1);

    WIN32_FIND_DATAW match{};
    UniqueFindHandle find(FindFirstFileW(pattern, &match));
    // No match, or a folder that cannot be listed, gives false.
    if (!find)
        return false;
    bool answer = true;
    do {
        if (!DeleteMatch(folderPart, match, recursive))
            answer = false;
    } while (FindNextFileW(find.get(), &match));
    return answer;
}

bool RemoveDirectoryTree(const wchar_t* path)
{
    if (IsNullOrEmpty(path) || IsDotOrDotDot(path) || !DirectoryExists(path))
        return false;
    if (IsFolderLink(GetFileAttributesW(path)))
        return RemoveFolderLink(path);
    // The "*.*" pattern lists every entry, "." and ".." included, which DeleteMatch skips; when
    // any entry stays, the folder itself is not removed.
    if (!DeleteFiles(FormatString(L"%ls\\*.*", path).c_str(), true))
        return false;
    ClearReadOnly(path);
    return RemoveDirectoryW(path) != FALSE;
}

bool CreateDirectories(const wchar_t* path, DWORD* error)
{
    DWORD local = 0;
    // result refers to the caller's error or to a local, so every path below writes to one place.
    DWORD& result = error != nullptr ? *error : local;
    if (IsNullOrEmpty(path)) {
        result = ERROR_INVALID_PARAMETER;
        return false;
    }
    if (DirectoryExists(path)) {
        result = ERROR_ALREADY_EXISTS;
        return true;
    }

    const std::wstring absolute = AbsoluteFolderPath(path);
    // For "C:\a\b" the parent "C:\a" is created first, then "C:\a\b".
    result = CreateDirectoryLevels(absolute);
    // The last level meets "already exists" also when a file has that name: no folder then.
    if (result == ERROR_SUCCESS && !DirectoryExists(absolute.c_str()))
        result = ERROR_ALREADY_EXISTS;
    return result == ERROR_SUCCESS;
}

DWORD CreateDirectoryLevels(const std::wstring& path)
{
    if (DirectoryExists(path.c_str()))
        return ERROR_SUCCESS;
    // A "\\?\" prefix is taken off before the separators are found and put back on each parent, so
    // "\\?\C:\a\b" recurses to "\\?\C:\a".
    const bool longPath = StartsWithLongPathPrefix(path);
    const std::wstring bare = longPath ? path.substr(kLongPathPrefixLength) : path;
    const size_t first = bare.find(L'\\');
    // A path with no "\" left, such as "C:", ends the recursion with success and creates nothing.
    if (first == std::wstring::npos)
        return ERROR_SUCCESS;
    const size_t last = bare.rfind(L'\\');
    // When the only "\" is the first one, as in "C:\a", there is no parent to create.
    if (first != last) {
        const std::wstring parent = (longPath ? kLongPathPrefix : L"") + bare.substr(0, last);
        const DWORD error = CreateDirectoryLevels(parent);
        if (error != ERROR_SUCCESS)
            return error;
    }
    if (CreateDirectoryW(path.c_str(), nullptr))
        return ERROR_SUCCESS;
    const DWORD error = GetLastError();
    // An existing folder, including one made by another thread between the check above and this
    // call, counts as success.
    return error == ERROR_ALREADY_EXISTS ? ERROR_SUCCESS : error;
}

}  // namespace Vantor
