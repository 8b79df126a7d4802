/*
 * Builds the product's paths from the install folder stored in the registry and from the common
 * application-data folder. Each path is copied into a caller buffer only when it fits there whole
 * with its terminator.
 */
#include "GvsFolders.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <string>

#include "ProductSettings.h"

namespace {

constexpr wchar_t kProductKey[] = L"Software\\Brevant\\GVS";
constexpr wchar_t kInstallDirValue[] = L"Install Dir";
constexpr wchar_t kResourceFileName[] = L"GvsRes2.dll";
constexpr wchar_t kDataSubFolder[] = L"Brevant\\GVS";

bool ReadInstallDir(std::wstring& folder)
{
    return QueryRegString(HKEY_LOCAL_MACHINE, kProductKey, kInstallDirValue, folder);
}

bool CopyWhole(const std::wstring& text, wchar_t* buffer, DWORD size)
{
    // The size must leave room for the terminator: text of 260 characters needs a size of 261, and
    // a size of 260 fails.
    if (text.size() >= size)
        return false;
    text.copy(buffer, text.size());
    buffer[text.size()] = L'\0';
    return true;
}

}  // namespace

bool ReadGvsInstallDir(wchar_t* buffer, DWORD size)
{
    if (buffer == nullptr || size == 0)
        return false;
    std::wstring folder;
    return ReadInstallDir(folder) && CopyWhole(folder, buffer, size);
}

bool GetGvsInstallDir(wchar_t* buffer, DWORD size)
{
    if (buffer == nullptr || size == 0)
        return false;
    return ReadGvsInstallDir(buffer, size);
}

bool GetGvsResourceFilePath(wchar_t* buffer, DWORD size)
{
    if (buffer == nullptr || size == 0)
        return false;
    std::wstring folder;
    if (!ReadInstallDir(folder))
        return false;
    // The path is the install folder, a backslash and the resource file name; it is refused whole
    // if the buffer is too small.
    return CopyWhole(folder + L"\\" + kResourceFileName, buffer, size);
}

bool GetGvsDataFolder(wchar_t* buffer, DWORD size)
{
    if (buffer == nullptr || size == 0)
        return false;
    wchar_t folder[MAX_PATH] = {};
    // SHGetFolderPathW needs a MAX_PATH buffer. PathAppendW adds the separator and fails if the
    // result would exceed MAX_PATH.
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder)) ||
        !PathAppendW(folder, kDataSubFolder))
        return false;
    return CopyWhole(folder, buffer, size);
}
