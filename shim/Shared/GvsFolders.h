#pragma once

#include <windows.h>

// Folders of the installed product. Each writes a terminated path into the caller's buffer of
// `size` characters and answers false, leaving the buffer undefined, when the path is unknown
// or does not fit whole (a cut path names another file); a null buffer or a size of 0 gives
// false.

// "Install Dir" under HKLM "Software\Brevant\GVS": REG_SZ or REG_EXPAND_SZ (not expanded), at
// most 260 characters.
bool ReadGvsInstallDir(wchar_t* buffer, DWORD size);
bool GetGvsInstallDir(wchar_t* buffer, DWORD size);
// The product's resource file: the install folder's "GvsRes2.dll".
bool GetGvsResourceFilePath(wchar_t* buffer, DWORD size);
// "Brevant\GVS" in the common application-data folder: the activity database's folder.
bool GetGvsDataFolder(wchar_t* buffer, DWORD size);
