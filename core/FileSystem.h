#pragma once

#include <windows.h>

#include <string>

namespace Vantor {

// File and folder helpers shared by the loggers, the registry key, the version reader and
// the module SDK's path wrapper. They answer with plain results and never throw on a
// file-system failure. "\" is the separator they look for; "\\?\" long paths are accepted.

// Full path of the module (null: the process image); empty on failure. Paths longer than
// MAX_PATH are returned whole.
std::wstring GetModuleFilePath(HMODULE module);

// Splits the module's path at its last "\" into folder (without the "\") and file part.
bool SplitModulePath(HMODULE module, std::wstring& folder, std::wstring& filePart);

// The current directory; empty on failure.
std::wstring GetCurrentFolder();

bool FileExists(const wchar_t* path);       // exists and is not a folder
bool DirectoryExists(const wchar_t* path);  // is a folder
bool IsRegularFile(const wchar_t* path);    // the runtime's file status says regular file

// Deletes every file matching the pattern (read-only ones too) and, with recursive set, every
// matching folder with its content. A folder link (junction, symbolic link) is removed itself,
// never entered. Goes on after a failure, which makes the answer false.
bool DeleteFiles(const wchar_t* pattern, bool recursive);

// Removes a folder with everything in it; a folder link is removed without touching its
// target. The folder stays when any content could not be removed.
bool RemoveDirectoryTree(const wchar_t* path);

// Creates the folder and its missing parents; a relative path is taken from the current
// folder. error (may be null) receives the Win32 number: 183 when the folder already
// existed (answer true) and also when a file holds its name (answer false), 87 for a null or
// empty path.
bool CreateDirectories(const wchar_t* path, DWORD* error);

// Creates an absolute path level by level; 0 on success, else the Win32 error.
DWORD CreateDirectoryLevels(const std::wstring& path);

}  // namespace Vantor
