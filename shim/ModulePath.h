#pragma once

#include <windows.h>

#include <string>

// The full path of a module, read the way registration reads it: into a MAX_PATH buffer, where
// a path that fills the buffer is an error (HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER)) rather
// than a silently cut path.
HRESULT GetModulePath(HMODULE module, std::wstring& path);

// The text as a registry script's single-quoted string needs it: every ' doubled.
std::wstring DoubleSingleQuotes(const std::wstring& text);

// The folder part of a path, without the trailing separator.
std::wstring FolderOf(const std::wstring& path);
