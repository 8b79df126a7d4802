/*
 * Finds the helper library named by m_fileName and binds its exported entry points into m_entries,
 * one per name in kEntryNames. Init tries four places in turn: the running executable's folder,
 * the folder stored in the 64-bit registry, the newest versioned folder under common-files
 * "bvutil", and the common-files folder itself. Load takes a reference to a module that is already
 * loaded, or else loads it from a full path. Bind only runs after a load succeeds. Every path is
 * built in fixed buffers through CopyText and Append, which refuse rather than truncate.
 */
#include "BvUtil.h"

#include <shlobj.h>
#include <wchar.h>

#include <cstdio>
#include <string>

#include "ProcessTokenGroups.h"
#include "RegistryValue.h"

namespace {

// Every path buffer holds MAX_PATH characters, terminator included.
constexpr size_t kPathCharacters = MAX_PATH;
constexpr wchar_t kPlatformKey[] = L"SOFTWARE\\Brevant\\Platform";
constexpr wchar_t kInstallDirValue[] = L"bvutil64_install_dir";
constexpr wchar_t kSuiteKey[] = L"SOFTWARE\\Brevant\\QSC";
constexpr wchar_t kCommonFilesValue[] = L"CommonFiles Dir";
constexpr wchar_t kPlatformFolder[] = L"\\Brevant\\Platform";
constexpr wchar_t kVersionsFolder[] = L"bvutil";

// A REG_SZ value in the 64-bit view, read into `text` (`count` characters); false when it is
// missing, of another type or empty.
bool ReadFolderValue(const wchar_t* key, const wchar_t* value, wchar_t* text, size_t count)
{
    DWORD type = REG_NONE;
    // The registry call measures in bytes, so the character count is converted.
    DWORD bytes = static_cast<DWORD>(count * sizeof(wchar_t));
    const DWORD error =
        ReadRegistryValue(HKEY_LOCAL_MACHINE, key, value, &type, text, &bytes, RegistryValueOption::kView64);
    // An empty string counts as missing, just like a failed read.
    return error == ERROR_SUCCESS && type == REG_SZ && text[0] != L'\0';
}

// Appends `tail` to the text in `buffer`; false (buffer unchanged) when the result would not fit.
bool Append(wchar_t* buffer, size_t count, const wchar_t* tail)
{
    // wcsnlen stays within the buffer. A length equal to count means no terminator was found, and
    // the append is refused. Example: count 10 with "abc" leaves room for a tail of up to 6
    // characters.
    const size_t length = wcsnlen(buffer, count);
    return length < count && CBvUtil::CopyText(tail, buffer + length, count - length) != 0;
}

// Four numbers compared left to right, where the first difference decides. Example: 1,2,10,0 is
// newer than 1,2,9,5, and equal versions are not newer.
struct Version {
    unsigned long parts[4] = {};
    bool IsNewerThan(const Version& other) const
    {
        for (int i = 0; i < 4; ++i) {
            if (parts[i] != other.parts[i])
                return parts[i] > other.parts[i];
        }
        return false;
    }
};

bool ParseVersion(const wchar_t* name, Version& version)
{
    unsigned long* p = version.parts;
    // All four comma-separated numbers must parse, so "1,2,3" fails.
    return swscanf(name, L"%lu,%lu,%lu,%lu", &p[0], &p[1], &p[2], &p[3]) == 4;
}

}  // namespace

// Bind fills m_entries[i] from kEntryNames[i], so each name's position is its entry index.
const char* const CBvUtil::kEntryNames[kEntryCount] = {
    "BvFileExistsW",          "BvFileExistsA",          "BvGetFileSizeW",         "BvGetFileSizeA",
    "BvDeleteFileW",          "BvDeleteFileA",          "BvCopyFileW",            "BvCopyFileA",
    "BvMoveFileW",            "BvMoveFileA",            "BvFolderExistsW",        "BvFolderExistsA",
    "BvCreateFolderW",        "BvCreateFolderA",        "BvDeleteFolderW",        "BvDeleteFolderA",
    "BvGetModuleFolderW",     "BvGetModuleFolderA",     "BvGetTempFolderW",       "BvGetTempFolderA",
    "BvFindProcessW",         "BvFindProcessA",         "BvKillProcessW",         "BvKillProcessA",
    "BvStartProcessW",        "BvStartProcessA",        "BvGetProcessPathW",      "BvGetProcessPathA",
    "BvRegKeyExistsW",        "BvRegKeyExistsA",        "BvRegCreateKeyW",        "BvRegCreateKeyA",
    "BvRegDeleteKeyW",        "BvRegDeleteKeyA",        "BvRegReadStringW",       "BvRegReadStringA",
    "BvRegWriteStringW",      "BvRegWriteStringA",      "BvRegReadDwordW",        "BvRegReadDwordA",
    "BvRegWriteDwordW",       "BvRegWriteDwordA",       "BvGetFileVersionW",      "BvGetFileVersionA",
    "BvCompareVersionsW",     "BvCompareVersionsA",     "BvGetProductVersionW",   "BvGetProductVersionA",
    "BvGetPlatformNameW",     "BvGetPlatformNameA",     "BvIsWow64",              "BvGetOSVersion",
    "BvIsNTAdmin",
};

CBvUtil::CBvUtil(AdministratorTest isAdministrator) noexcept
    : m_isAdministrator(isAdministrator ? isAdministrator : &IsProcessAdministrator)
{
    InitializeCriticalSection(&m_lock);
}

CBvUtil::~CBvUtil()
{
    // The module is released before the critical section is deleted.
    m_module.reset();
    DeleteCriticalSection(&m_lock);
}

CBvUtil::IsNTAdminFunction CBvUtil::BvIsNTAdmin() const noexcept
{
    // Null when the export was absent or Bind never ran.
    return reinterpret_cast<IsNTAdminFunction>(reinterpret_cast<void*>(m_entries[kBvIsNTAdmin]));
}

DWORD CBvUtil::LoadAndBind(const wchar_t* folder)
{
    const DWORD error = Load(folder);
    if (error == ERROR_SUCCESS)
        Bind();
    return error;
}

DWORD CBvUtil::Init()
{
    // First place tried: the folder of the running executable.
    if (LoadAndBind(nullptr) == ERROR_SUCCESS)
        return ERROR_SUCCESS;

    wchar_t folder[kPathCharacters] = {};
    // Second place tried: the folder recorded in the registry, if present and non-empty.
    if (ReadFolderValue(kPlatformKey, kInstallDirValue, folder, kPathCharacters) &&
        LoadAndBind(folder) == ERROR_SUCCESS)
        return ERROR_SUCCESS;

    wchar_t commonFiles[kPathCharacters] = {};
    // Both remaining attempts need the common-files folder, so its absence ends the search.
    if (GetCommonFilesFolder(commonFiles, kPathCharacters, true) != ERROR_SUCCESS || commonFiles[0] == L'\0')
        return ERROR_MOD_NOT_FOUND;
    wchar_t versions[kPathCharacters] = {};
    wchar_t newest[kPathCharacters] = {};
    // commonFiles ends in a backslash because true was passed, so this builds "...\bvutil".
    if (CopyText(commonFiles, versions, kPathCharacters) && Append(versions, kPathCharacters, kVersionsFolder) &&
        FindNewestVersionFolder(versions, newest, kPathCharacters) && Load(newest) == ERROR_SUCCESS) {
        if (m_isAdministrator(nullptr)) {
            // The byte count includes the terminator.
            const DWORD bytes = static_cast<DWORD>((wcslen(newest) + 1) * sizeof(wchar_t));
            WriteRegistryValue(HKEY_LOCAL_MACHINE, kPlatformKey, kInstallDirValue, REG_SZ, newest, bytes,
                               RegistryValueOption::kView64);  // only a help for next time
        }
        // Binds only after the registry write, once the load has already succeeded.
        Bind();
        return ERROR_SUCCESS;
    }
    // Last attempt: the common-files folder itself.
    if (LoadAndBind(commonFiles) == ERROR_SUCCESS)
        return ERROR_SUCCESS;
    return ERROR_MOD_NOT_FOUND;
}

DWORD CBvUtil::Load(const wchar_t* folder)
{
    wchar_t path[kPathCharacters] = {};
    if (folder) {
        if (!CopyText(folder, path, kPathCharacters))
            return ERROR_FILENAME_EXCED_RANGE;
        const size_t length = wcslen(path);
        if (length == 0)
            return ERROR_FILE_NOT_FOUND;  // never a bare file name, which the loader would search for
        // The backslash is added only when missing, so "C:\X" and "C:\X\" both give "C:\X\".
        if (path[length - 1] != L'\\' && !Append(path, kPathCharacters, L"\\"))
            return ERROR_FILENAME_EXCED_RANGE;
    } else {
        // Clearing the last error first means a zero length reports this call's own error code. A
        // length equal to the buffer size means the path was truncated.
        SetLastError(ERROR_SUCCESS);
        const DWORD length = GetModuleFileNameW(nullptr, path, kPathCharacters);
        if (length == 0 || length >= kPathCharacters)
            return length == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE;
        wchar_t* separator = wcsrchr(path, L'\\');
        if (separator == nullptr)
            return ERROR_FILE_NOT_FOUND;
        // Keeps the folder and its trailing backslash, and drops the executable's name.
        separator[1] = L'\0';
    }
    if (!Append(path, kPathCharacters, m_fileName))
        return ERROR_FILENAME_EXCED_RANGE;

    // A missing file gives ERROR_FILE_NOT_FOUND instead of a loader error.
    if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES)
        return ERROR_FILE_NOT_FOUND;
    HMODULE module = nullptr;
    // With flags 0, the call adds a reference to a module that is already loaded, just as
    // LoadLibraryW would.
    if (GetModuleHandleExW(0, path, &module) && module != nullptr) {
        m_module.reset(module);
        return ERROR_SUCCESS;
    }
    module = LoadLibraryW(path);
    if (module == nullptr)
        return GetLastError();
    m_module.reset(module);
    return ERROR_SUCCESS;
}

bool CBvUtil::Bind()
{
    // With no module, every entry is left as it was.
    if (!m_module)
        return true;
    // An export that is not found leaves a null entry.
    for (int entry = 0; entry < kEntryCount; ++entry)
        m_entries[entry] = GetProcAddress(m_module.get(), kEntryNames[entry]);
    return true;
}

DWORD CBvUtil::GetCommonFilesFolder(wchar_t* output, size_t count, bool trailingBackslash)
{
    if (output == nullptr || count == 0)
        return ERROR_INVALID_PARAMETER;
    // Twice MAX_PATH, so a long registry value or an appended suffix still fits here before the
    // final copy checks the output size.
    constexpr size_t kFolderCharacters = 2 * kPathCharacters;
    wchar_t folder[kFolderCharacters] = {};
    if (!ReadFolderValue(kSuiteKey, kCommonFilesValue, folder, kFolderCharacters)) {
        // Fallback: the shell's common program files folder plus "\Brevant\Platform".
        if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES_COMMON, nullptr, SHGFP_TYPE_CURRENT, folder))) {
            output[0] = L'\0';
            return ERROR_NO_DATA;
        }
        if (!Append(folder, kFolderCharacters, kPlatformFolder))
            return ERROR_MORE_DATA;
    }
    size_t length = wcslen(folder);
    const bool hasBackslash = length != 0 && folder[length - 1] == L'\\';
    if (trailingBackslash && !hasBackslash) {
        if (!Append(folder, kFolderCharacters, L"\\"))
            return ERROR_MORE_DATA;
    } else if (!trailingBackslash && hasBackslash) {
        // Removes exactly one trailing backslash.
        folder[--length] = L'\0';
    }
    // One leading quote is skipped. Example: "\"C:\X" is copied as "C:\X".
    const wchar_t* text = folder[0] == L'"' ? folder + 1 : folder;
    return CopyText(text, output, count) != 0 ? ERROR_SUCCESS : ERROR_MORE_DATA;
}

bool CBvUtil::FindNewestVersionFolder(const wchar_t* folder, wchar_t* output, size_t count)
{
    if (folder == nullptr || folder[0] == L'\0' || output == nullptr || count == 0)
        return false;
    const std::wstring base(folder);
    WIN32_FIND_DATAW found = {};
    // The pattern only matches names containing three commas, such as "1,2,3,4".
    Vantor::UniqueFindHandle search(FindFirstFileW((base + L"\\*,*,*,*").c_str(), &found));
    if (!search)
        return false;
    bool haveBest = false;
    Version best;
    wchar_t bestName[kPathCharacters] = {};
    do {
        Version version;
        // The attributes must equal FILE_ATTRIBUTE_DIRECTORY exactly, so a directory with any
        // other attribute bit set is skipped.
        if (found.dwFileAttributes != FILE_ATTRIBUTE_DIRECTORY || found.cFileName[0] == L'\0' ||
            !ParseVersion(found.cFileName, version))
            continue;
        // On equal versions, the first one found is kept.
        if (!haveBest || version.IsNewerThan(best)) {
            if (!CopyText(found.cFileName, bestName, kPathCharacters))
                continue;
            best = version;
            haveBest = true;
        }
    } while (FindNextFileW(search.get(), &found));
    if (!haveBest)
        return false;
    const std::wstring path = base + L"\\" + bestName;
    // False when the combined path does not fit in the output.
    return CopyText(path.c_str(), output, count) != 0;
}

size_t CBvUtil::CopyText(const wchar_t* source, wchar_t* destination, size_t count)
{
    if (source == nullptr || destination == nullptr || count == 0)
        return 0;
    // The result counts the terminator. Example: with count 4, "abc" copies 4 characters and
    // returns 4, while "abcd" returns 0 and leaves the destination untouched.
    const size_t length = wcsnlen(source, count);
    if (length >= count)
        return 0;
    wmemcpy(destination, source, length + 1);
    return length + 1;
}
