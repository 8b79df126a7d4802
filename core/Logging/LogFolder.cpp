#include "LogFolder.h"

#include <sddl.h>
#include <wchar.h>

#include <cwctype>

#include "MD5.h"
#include "StringHelpers.h"

namespace ETWLogging {
namespace {

// Folders: protected from inheritance; SYSTEM and Administrators full control; authenticated
// users FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE, for the folder, its
// sub-folders and files.
constexpr wchar_t kFolderSddl[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1201bf;;;AU)";
// The writers' mutex: authenticated users may wait on it and release it (SYNCHRONIZE |
// MUTEX_MODIFY_STATE).
constexpr wchar_t kMutexSddl[] = L"D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x100001;;;AU)";
constexpr wchar_t kMutexPrefix[] = L"Global\\Brevant.Log.";
constexpr DWORD kReparsePointRefused = ERROR_CANT_ACCESS_FILE;

struct SecurityAttributes {
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    Vantor::UniqueLocalMemory descriptor;

    explicit SecurityAttributes(const wchar_t* sddl)
    {
        PSECURITY_DESCRIPTOR built = nullptr;
        if (ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &built, nullptr)) {
            descriptor.reset(built);
            attributes.lpSecurityDescriptor = built;
        }
    }
    bool IsValid() const { return attributes.lpSecurityDescriptor != nullptr; }
};

// Length of the part that is not a folder level: "C:\", "\\?\C:\", "\\server\share\".
size_t RootLength(const std::wstring& path)
{
    size_t start = 0;
    if (path.compare(0, 4, L"\\\\?\\") == 0)
        start = 4;
    if (path.size() >= start + 3 && path[start + 1] == L':' && path[start + 2] == L'\\')
        return start + 3;
    if (start == 0 && path.compare(0, 2, L"\\\\") == 0) {
        const size_t server = path.find(L'\\', 2);
        const size_t share = server == std::wstring::npos ? server : path.find(L'\\', server + 1);
        return share == std::wstring::npos ? path.size() : share + 1;
    }
    return std::wstring::npos;
}

DWORD CheckLevelAttributes(DWORD attributes)
{
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return kReparsePointRefused;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return ERROR_DIRECTORY;
    return ERROR_SUCCESS;
}

DWORD CheckLevel(const std::wstring& level)
{
    const DWORD attributes = GetFileAttributesW(level.c_str());
    return attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : CheckLevelAttributes(attributes);
}

// Calls check with each folder level of the path, from the first below its root, and stops at
// the first that fails.
template <typename Check>
DWORD ForEachLevel(const std::wstring& path, Check check)
{
    const size_t root = RootLength(path);
    if (root == std::wstring::npos || root >= path.size())
        return ERROR_INVALID_PARAMETER;
    size_t end = root;
    while (end < path.size()) {
        size_t next = path.find(L'\\', end);
        if (next == std::wstring::npos)
            next = path.size();
        if (next > end) {
            const DWORD error = check(path.substr(0, next));
            if (error != ERROR_SUCCESS)
                return error;
        }
        end = next + 1;
    }
    return ERROR_SUCCESS;
}

DWORD EnsureLevel(const std::wstring& level, SecurityAttributes& security)
{
    DWORD attributes = GetFileAttributesW(level.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
            return error;
        if (!CreateDirectoryW(level.c_str(), &security.attributes) && GetLastError() != ERROR_ALREADY_EXISTS)
            return GetLastError();
        attributes = GetFileAttributesW(level.c_str());  // made by us or, just now, by another writer
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return GetLastError();
    }
    return CheckLevelAttributes(attributes);
}

}  // namespace

DWORD CreateLogFolder(const std::wstring& path)
{
    SecurityAttributes security(kFolderSddl);
    if (!security.IsValid())
        return GetLastError();
    return ForEachLevel(path, [&security](const std::wstring& level) { return EnsureLevel(level, security); });
}

DWORD CheckLogFolder(const std::wstring& path)
{
    return ForEachLevel(path, CheckLevel);
}

bool IsSafeNamePart(const wchar_t* name)
{
    return name != nullptr && name[0] != L'\0' && wcspbrk(name, L"\\/:") == nullptr &&
           wcsstr(name, L"..") == nullptr;
}

Vantor::UniqueKernelHandle OpenLogFileMutex(const std::wstring& logFileBase)
{
    // Named after a digest of the case-folded path: mutex names cannot hold "\" and are
    // limited in length.
    std::wstring folded(logFileBase);
    for (wchar_t& c : folded)
        c = static_cast<wchar_t>(std::towupper(c));
    uint8_t digest[Vantor::kMD5DigestSize] = {};
    if (folded.empty() || Vantor::ComputeMD5(folded.data(), folded.size() * sizeof(wchar_t), digest, sizeof(digest)) != 0)
        return Vantor::UniqueKernelHandle();
    std::wstring name(kMutexPrefix);
    for (uint8_t byte : digest)
        name += Vantor::FormatString(L"%02X", byte);

    SecurityAttributes security(kMutexSddl);
    return Vantor::UniqueKernelHandle(CreateMutexExW(security.IsValid() ? &security.attributes : nullptr,
                                                     name.c_str(), 0, SYNCHRONIZE | MUTEX_MODIFY_STATE));
}

}  // namespace ETWLogging
