#include "PathHelpers.h"

#include <knownfolders.h>
#include <objbase.h>
#include <stdlib.h>

#include <functional>
#include <regex>
#include <unordered_map>

namespace Halden {

class PathHelpers::_Impl {
public:
    _Impl(std::shared_ptr<ShlObjAPI> shellApi, std::shared_ptr<OSInfo> osApi, std::shared_ptr<RegistryAPI> registryApi)
        : shell(shellApi ? std::move(shellApi) : std::make_shared<ShlObjAPI>()),
          osInfo(osApi ? std::move(osApi) : std::make_shared<OSInfo>()),
          registry(registryApi ? std::move(registryApi) : std::make_shared<RegistryAPI>())
    {
    }

    std::shared_ptr<ShlObjAPI> shell;
    std::shared_ptr<OSInfo> osInfo;
    std::shared_ptr<RegistryAPI> registry;
};

namespace {

using Impl = PathHelpers::_Impl;
using BuiltIn = std::function<std::wstring(Impl&)>;

constexpr wchar_t kFrameworkKey[] = L"SOFTWARE\\BREVANT\\RAVHUB";

// Parts of the executable's path, combined as flags in this order.
enum PathPart : unsigned { kDrive = 1, kFolder = 2, kFileName = 4, kExtension = 8 };

struct ExecutableParts {
    wchar_t drive[4];
    wchar_t folder[257];
    wchar_t fileName[257];
    wchar_t extension[257];
};

// All parts stay empty when the path cannot be read whole.
ExecutableParts ReadExecutableParts()
{
    ExecutableParts parts{};
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return parts;
    if (_wsplitpath_s(path, parts.drive, 4, parts.folder, 257, parts.fileName, 257, parts.extension, 257) != 0)
        return ExecutableParts{};
    return parts;
}

// Filled on first use; the runtime's guarded initialisation makes it once for all threads.
const ExecutableParts& GetExecutableParts()
{
    static const ExecutableParts parts = ReadExecutableParts();
    return parts;
}

std::wstring ModulePathVariable(unsigned selected)
{
    const ExecutableParts& parts = GetExecutableParts();
    std::wstring value;
    if (selected & kDrive)
        value += parts.drive;
    if (selected & kFolder)
        value += parts.folder;
    if (selected & kFileName)
        value += parts.fileName;
    if (selected & kExtension)
        value += parts.extension;
    return value;
}

std::wstring PlatformVariable(Impl& impl)
{
    switch (impl.osInfo->GetPlatform()) {
    case 0: return L"win32";
    case 1: return L"x64";
    case 2: return L"PlatformUnknown";
    default: return std::wstring();
    }
}

struct CoTaskMemDeleter {
    void operator()(wchar_t* memory) const noexcept { CoTaskMemFree(memory); }
};

std::wstring KnownFolderVariable(Impl& impl, const KNOWNFOLDERID& folderId)
{
    PWSTR path = nullptr;
    const HRESULT result = impl.shell->SHGetKnownFolderPath(folderId, 0, nullptr, &path);
    // The shell's buffer is freed on every path, also after a failure.
    const std::unique_ptr<wchar_t, CoTaskMemDeleter> owner(path);
    if (FAILED(result) || path == nullptr)
        return std::wstring();
    return std::wstring(path);
}

// The framework's install folder; a 32-bit process on 64-bit Windows reads its own value.
std::wstring InstallDirVariable(Impl& impl)
{
    const wchar_t* valueName = impl.osInfo->IsWow64() ? L"Install Dir32" : L"Install Dir";
    std::wstring folder;
    if (impl.registry->readString(kFrameworkKey, valueName, folder) != 0)
        return std::wstring();
    return folder;
}

BuiltIn ExecutablePath(unsigned selected)
{
    return [selected](Impl&) { return ModulePathVariable(selected); };
}

BuiltIn KnownFolder(const KNOWNFOLDERID& folderId)
{
    return [folderId](Impl& impl) { return KnownFolderVariable(impl, folderId); };
}

const std::wregex kVariablePattern(LR"(\$\([^$()]+\))", std::regex_constants::ECMAScript);

const std::unordered_map<std::wstring, BuiltIn> kBuiltIns = {
    {L"$(OS.Platform)", PlatformVariable},
    {L"$(App.Binary)", ExecutablePath(kFileName | kExtension)},
    {L"$(App.Name)", ExecutablePath(kFileName)},
    {L"$(App.Folder)", ExecutablePath(kDrive | kFolder)},
    {L"$(App.Path)", ExecutablePath(kDrive | kFolder | kFileName | kExtension)},
    {L"$(FOLDERID_Profile)", KnownFolder(FOLDERID_Profile)},
    {L"$(FOLDERID_Desktop)", KnownFolder(FOLDERID_Desktop)},
    {L"$(FOLDERID_Documents)", KnownFolder(FOLDERID_Documents)},
    {L"$(FOLDERID_LocalAppDataLow)", KnownFolder(FOLDERID_LocalAppDataLow)},
    {L"$(FOLDERID_LocalAppData)", KnownFolder(FOLDERID_LocalAppData)},
    {L"$(FOLDERID_RoamingAppData)", KnownFolder(FOLDERID_RoamingAppData)},
    {L"$(FOLDERID_ProgramData)", KnownFolder(FOLDERID_ProgramData)},
    {L"$(FOLDERID_ProgramFiles)", KnownFolder(FOLDERID_ProgramFiles)},
    {L"$(FOLDERID_ProgramFilesX64)", KnownFolder(FOLDERID_ProgramFilesX64)},
    {L"$(FOLDERID_ProgramFilesX86)", KnownFolder(FOLDERID_ProgramFilesX86)},
    {L"$(FOLDERID_ProgramFilesCommon)", KnownFolder(FOLDERID_ProgramFilesCommon)},
    {L"$(FOLDERID_ProgramFilesCommonX64)", KnownFolder(FOLDERID_ProgramFilesCommonX64)},
    {L"$(FOLDERID_ProgramFilesCommonX86)", KnownFolder(FOLDERID_ProgramFilesCommonX86)},
    {L"$(Ravelhub.InstallDir)", InstallDirVariable},
};

// No value leaves the variable's own text.
std::wstring ResolveVariable(Impl& impl, const std::wstring& name)
{
    std::wstring value;
    if (const auto builtIn = kBuiltIns.find(name); builtIn != kBuiltIns.end())
        value = builtIn->second(impl);
    return value.empty() ? name : value;
}

}  // namespace

PathHelpers::PathHelpers(std::shared_ptr<ShlObjAPI> shell, std::shared_ptr<OSInfo> osInfo,
                         std::shared_ptr<RegistryAPI> registry)
    : m_impl(std::make_shared<_Impl>(std::move(shell), std::move(osInfo), std::move(registry)))
{
}

PathHelpers::~PathHelpers() = default;

bool PathHelpers::resolvePath(std::wstring& path)
{
    std::wstring expanded;
    // One pass from left to right: a value is appended, never searched again.
    auto rest = path.cbegin();
    std::wsmatch match;
    while (std::regex_search(rest, path.cend(), match, kVariablePattern)) {
        expanded.append(rest, match[0].first).append(ResolveVariable(*m_impl, match.str(0)));
        rest = match[0].second;
    }
    expanded.append(rest, path.cend());
    path = std::move(expanded);
    return true;
}

}  // namespace Halden
