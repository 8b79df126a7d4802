#pragma once

#include <windows.h>

#include <string>

#include "UniqueHandle.h"

namespace ETWLogging {

// How an open treats the file at its path.
enum class ConfinedOpen {
    Existing,      // the file must be there
    OpenOrCreate,  // made empty when missing, never shortened
    Restart,       // made when missing, emptied when there (only once it has passed the checks)
};

// Opens the file at path for access, refusing anything but the plain file of that name: a
// reparse point (a junction or link planted there would steer the writes of a privileged
// process elsewhere) or a handle whose final path names another file. A name that is missing
// is made with CREATE_NEW, which fails on a dangling link, so nothing is ever made at a
// link's target; a refused file is neither made nor emptied. 0, ERROR_CANT_ACCESS_FILE for a
// refusal, or the Win32 error of the open.
DWORD OpenConfinedFile(const std::wstring& path, DWORD access, ConfinedOpen how, Vantor::UniqueKernelHandle& file);

// 0 when the open handle is the plain file at path; ERROR_CANT_ACCESS_FILE when it is a
// reparse point or its final path is another one.
DWORD CheckConfinedFile(HANDLE file, const std::wstring& path);

// True when something at path opens but is not the plain file of that name. Nothing there, or
// something that cannot be opened at all, is not refused: reading it fails on its own.
bool IsRefusedFile(const std::wstring& path);

}  // namespace ETWLogging
