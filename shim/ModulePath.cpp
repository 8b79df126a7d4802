/*
 * Reads a module's full path into a fixed MAX_PATH buffer, doubles single quotes for registry
 * script strings, and takes the folder part of a path.
 */
#include "ModulePath.h"

HRESULT GetModulePath(HMODULE module, std::wstring& path)
{
    wchar_t buffer[MAX_PATH];
    // Cleared first, so a zero length with no error set is reported as ERROR_MOD_NOT_FOUND rather
    // than as success.
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetModuleFileNameW(module, buffer, MAX_PATH);
    if (length == 0)
        return HRESULT_FROM_WIN32(GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_MOD_NOT_FOUND);
    // A length of MAX_PATH means the name was cut to fit.
    if (length >= MAX_PATH)
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    path.assign(buffer, length);
    return S_OK;
}

std::wstring DoubleSingleQuotes(const std::wstring& text)
{
    std::wstring doubled;
    doubled.reserve(text.size());
    for (wchar_t c : text) {
        doubled += c;
        if (c == L'\'')
            doubled += L'\'';
    }
    return doubled;
}

std::wstring FolderOf(const std::wstring& path)
{
    // Either slash counts as a separator. "C:\a\b" gives "C:\a", and a path with no separator
    // gives an empty folder.
    const size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator);
}
