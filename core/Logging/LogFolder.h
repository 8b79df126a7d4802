#pragma once

#include <windows.h>

#include <string>

#include "UniqueHandle.h"

namespace ETWLogging {

// Creates the log folder and its missing parents, each new level with an explicit DACL
// (SYSTEM and Administrators full control; authenticated users read, write and append, so
// that every process of the suite can log, but no delete and no change of permissions).
// Refused when the path or any of its existing levels is a reparse point (a junction or link
// planted there would steer the writes of a privileged process elsewhere). 0, or a Win32 error.
DWORD CreateLogFolder(const std::wstring& path);

// The same checks of every level of an existing log folder, without making anything: 0, the
// Win32 error of a missing level, ERROR_CANT_ACCESS_FILE for a reparse point or
// ERROR_DIRECTORY for a level that is not a folder.
DWORD CheckLogFolder(const std::wstring& path);

// A file name part that cannot leave its folder: not empty, no "\", "/" or ":" and no "..".
bool IsSafeNamePart(const wchar_t* name);

// The machine-wide mutex that serialises the writers of one set of log files across threads
// and processes; opened or created with a DACL every process of the suite can wait on. Null
// when it cannot be had (the logger then writes unserialised).
Vantor::UniqueKernelHandle OpenLogFileMutex(const std::wstring& logFileBase);

}  // namespace ETWLogging
