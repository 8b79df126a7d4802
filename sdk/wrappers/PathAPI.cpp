/*
 * Forwards file and folder work either to Vantor file-system helpers or to the Windows call of the
 * same name, returning their results unchanged. Only readFile and writeFile hold logic of their
 * own: they move whole files as wide text through C++ streams.
 */
#include "wrappers/PathAPI.h"

#include <shlwapi.h>

#include <fstream>

#include "FileSystem.h"

namespace Halden {

bool PathAPI::fileExists(const wchar_t* path)
{
    return Vantor::FileExists(path);
}

bool PathAPI::directoryExists(const wchar_t* path)
{
    return Vantor::DirectoryExists(path);
}

bool PathAPI::isRegularFile(const wchar_t* path)
{
    return Vantor::IsRegularFile(path);
}

bool PathAPI::deleteFiles(const wchar_t* pattern, bool recursive)
{
    return Vantor::DeleteFiles(pattern, recursive);
}

bool PathAPI::createDirectories(const wchar_t* path)
{
    return Vantor::CreateDirectories(path, nullptr);
}

bool PathAPI::removeDirectoryTree(const wchar_t* path)
{
    return Vantor::RemoveDirectoryTree(path);
}

HANDLE PathAPI::createFile(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                           LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                           DWORD flagsAndAttributes, HANDLE templateFile)
{
    // Failure comes back as INVALID_HANDLE_VALUE, not null, and its reason is then read through
    // getLastError.
    return ::CreateFileW(fileName, desiredAccess, shareMode, securityAttributes, creationDisposition,
                         flagsAndAttributes, templateFile);
}

BOOL PathAPI::moveFile(LPCWSTR existingFileName, LPCWSTR newFileName)
{
    return ::MoveFileW(existingFileName, newFileName);
}

BOOL PathAPI::deleteFile(LPCWSTR fileName)
{
    return ::DeleteFileW(fileName);
}

BOOL PathAPI::readDirectoryChanges(HANDLE directory, LPVOID buffer, DWORD bufferLength, BOOL watchSubtree,
                                   DWORD notifyFilter, LPDWORD bytesReturned, LPOVERLAPPED overlapped,
                                   LPOVERLAPPED_COMPLETION_ROUTINE completionRoutine)
{
    // With an OVERLAPPED the call returns at once, and the buffer must stay alive until completion
    // or cancelIoEx.
    return ::ReadDirectoryChangesW(directory, buffer, bufferLength, watchSubtree, notifyFilter, bytesReturned,
                                   overlapped, completionRoutine);
}

LPWSTR PathAPI::pathFindFileName(LPCWSTR path)
{
    // Returns a pointer into path just past its last separator, not a copy, so it lives only as
    // long as path.
    return ::PathFindFileNameW(path);
}

DWORD PathAPI::getLongPathName(LPCWSTR shortPath, LPWSTR longPath, DWORD longPathLength)
{
    // Returns the characters written without the terminator, or the size needed including it when
    // longPathLength is too small, or 0 on failure.
    return ::GetLongPathNameW(shortPath, longPath, longPathLength);
}

DWORD PathAPI::sleepEx(DWORD milliseconds, BOOL alertable)
{
    return ::SleepEx(milliseconds, alertable);
}

BOOL PathAPI::cancelIoEx(HANDLE file, LPOVERLAPPED overlapped)
{
    return ::CancelIoEx(file, overlapped);
}

BOOL PathAPI::closeHandle(HANDLE handle)
{
    return ::CloseHandle(handle);
}

HANDLE PathAPI::findFirstFile(LPCWSTR fileName, LPWIN32_FIND_DATAW findData)
{
    return ::FindFirstFileW(fileName, findData);
}

BOOL PathAPI::findNextFile(HANDLE find, LPWIN32_FIND_DATAW findData)
{
    return ::FindNextFileW(find, findData);
}

BOOL PathAPI::findClose(HANDLE find)
{
    return ::FindClose(find);
}

DWORD PathAPI::getLastError()
{
    return ::GetLastError();
}

bool PathAPI::readFile(const std::wstring& path, std::wstring& text)
{
    std::wifstream stream(path.c_str());
    if (!stream.is_open())
        return false;
    // Sizes the file by seeking to its end; a failed tellg gives -1, which the next step treats as
    // empty.
    stream.seekg(0, std::ios::end);
    const std::streamoff length = stream.tellg();
    stream.seekg(0, std::ios::beg);
    text.assign(length > 0 ? static_cast<size_t>(length) : 0, L'\0');
    // For a 4-byte file a, CR, LF, b: 4 characters are asked for, 3 arrive, and the text is cut to
    // 3.
    if (!text.empty())
        stream.read(&text[0], static_cast<std::streamsize>(text.size()));
    // Text mode turns CR LF into LF, so fewer characters arrive than the file has bytes:
    // keep only what was read.
    text.resize(static_cast<size_t>(stream.gcount()));
    return true;
}

bool PathAPI::writeFile(const std::wstring& path, const std::wstring& text)
{
    std::wofstream stream(path.c_str(), std::ios::out | std::ios::trunc);
    if (!stream.is_open())
        return false;
    // std::endl appends the line end and flushes; trunc already emptied the file when it was
    // opened.
    stream << text << std::endl;
    return true;
}

}  // namespace Halden
