#pragma once

#include <windows.h>

#include <string>

namespace Halden {

// Files and folders behind a replaceable object. The first six operations forward to the
// core library's file-system helpers, the Windows ones pass straight through.
class PathAPI {
public:
    virtual ~PathAPI() = default;

    virtual bool fileExists(const wchar_t* path);       // exists and is not a folder
    virtual bool directoryExists(const wchar_t* path);  // is a folder
    virtual bool isRegularFile(const wchar_t* path);
    virtual bool deleteFiles(const wchar_t* pattern, bool recursive);
    virtual bool createDirectories(const wchar_t* path);
    virtual bool removeDirectoryTree(const wchar_t* path);
    virtual HANDLE createFile(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                              LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                              DWORD flagsAndAttributes, HANDLE templateFile);
    virtual BOOL moveFile(LPCWSTR existingFileName, LPCWSTR newFileName);
    virtual BOOL deleteFile(LPCWSTR fileName);
    virtual BOOL readDirectoryChanges(HANDLE directory, LPVOID buffer, DWORD bufferLength, BOOL watchSubtree,
                                      DWORD notifyFilter, LPDWORD bytesReturned, LPOVERLAPPED overlapped,
                                      LPOVERLAPPED_COMPLETION_ROUTINE completionRoutine);
    virtual LPWSTR pathFindFileName(LPCWSTR path);
    virtual DWORD getLongPathName(LPCWSTR shortPath, LPWSTR longPath, DWORD longPathLength);
    virtual DWORD sleepEx(DWORD milliseconds, BOOL alertable);
    virtual BOOL cancelIoEx(HANDLE file, LPOVERLAPPED overlapped);
    virtual BOOL closeHandle(HANDLE handle);
    virtual HANDLE findFirstFile(LPCWSTR fileName, LPWIN32_FIND_DATAW findData);
    virtual BOOL findNextFile(HANDLE find, LPWIN32_FIND_DATAW findData);
    virtual BOOL findClose(HANDLE find);
    virtual DWORD getLastError();
    // The whole file as text, read through a wide text-mode stream; false when it cannot be
    // opened. The text holds what the stream delivered (line ends already translated).
    virtual bool readFile(const std::wstring& path, std::wstring& text);
    // Writes the text and an end of line through a wide text-mode stream, replacing the file.
    virtual bool writeFile(const std::wstring& path, const std::wstring& text);
};

}  // namespace Halden
