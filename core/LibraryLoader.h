#pragma once

#include <windows.h>

namespace Vantor {

// Library loaders that never search the standard folders (current folder, PATH), so a
// planted copy of a library is never picked up.

// Loads a file of the Windows System folder. LOAD_WITH_ALTERED_SEARCH_PATH is dropped from the
// flags; a name that could leave the System folder (a drive, a root, a ".." element) is refused.
// The reserved argument is ignored.
HMODULE LoadSystemLibrary(const wchar_t* fileName, HANDLE reserved, DWORD flags);
HMODULE LoadSystemLibrary(const wchar_t* fileName);

// Loads a library only when the path is fully qualified; otherwise null without loading. The
// reserved argument is ignored.
HMODULE LoadLibraryFullPath(const wchar_t* path, HANDLE reserved, DWORD flags);
HMODULE LoadLibraryFullPath(const wchar_t* path);

// True for an absolute path to a file with an extension: a drive letter with ":" and a
// separator (C:\x.dll), or a network or device prefix (\\server\share\x.dll, \\?\C:\x.dll).
// "\" and "/" both separate. Drive-relative (C:x.dll), rooted (\x.dll) and relative paths are
// not fully qualified; neither is a path whose file name has no extension.
bool IsFullyQualifiedPath(const wchar_t* path);

}  // namespace Vantor
