/*
 * Expands variable tokens in a path in place. ExpandVariables calls back with each name, which is
 * looked up in a fixed table of built-ins. The built-ins compute values from the executable's
 * path, shell known folders, the OS platform or the framework's registry key. The shell, OS and
 * registry interfaces live in _Impl, which the object shares, and default to real ones. A token
 * with no built-in, or whose lookup yields nothing, stays as written, so resolvePath reports true
 * whatever it could expand.
 */
#include "PathHelpers.h"

#include "ExecutablePathParts.h"
#include "UniqueHandle.h"
#include "VariableScan.h"

#include <knownfolders.h>
#include <objbase.h>

#include <functional>
#include <unordered_map>

namespace Halden {

class PathHelpers::_Impl {
public:
    // A null interface is replaced by a default-made real one, so every member can be used without
    // checks.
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

std::wstring PlatformVariable(Impl& impl)
{
    return Vantor::PlatformName(impl.osInfo->GetPlatform());
}

std::wstring KnownFolderVariable(Impl& impl, const KNOWNFOLDERID& folderId)
{
    // The shell's buffer is freed on every path, also after a failure.
    Vantor::UniqueCoTaskMemString path;
    const HRESULT result = impl.shell->SHGetKnownFolderPath(folderId, 0, nullptr, path.put());
    // A failed lookup gives an empty value, which ResolveVariable turns back into the token's own
    // text.
    if (FAILED(result) || !path)
        return std::wstring();
    return std::wstring(path.get());
}

// The framework's install folder; a 32-bit process on 64-bit Windows reads its own value.
std::wstring InstallDirVariable(Impl& impl)
{
    const wchar_t* valueName = impl.osInfo->IsWow64() ? L"Install Dir32" : L"Install Dir";
    std::wstring folder;
    // Any nonzero status from the read gives an empty value.
    if (impl.registry->readString(kFrameworkKey, valueName, folder) != 0)
        return std::wstring();
    return folder;
}

BuiltIn ExecutablePath(unsigned selected)
{
    // The flag set is captured by value, so each table entry carries its own selection.
    return [selected](Impl&) { return Vantor::ModulePathVariable(selected); };
}

BuiltIn KnownFolder(const KNOWNFOLDERID& folderId)
{
    // folderId is copied into the lambda, so the entry does not refer to the constant it was built
    // from.
    return [folderId](Impl& impl) { return KnownFolderVariable(impl, folderId); };
}

// Keys are whole tokens, including $( and ). Values are computed on every lookup and not cached,
// so a changed registry value or folder shows at the next expansion.
const std::unordered_map<std::wstring, BuiltIn> kBuiltIns = {
    {L"$(OS.Platform)", PlatformVariable},
    {L"$(App.Binary)", ExecutablePath(Vantor::kExecutableFileName | Vantor::kExecutableExtension)},
    {L"$(App.Name)", ExecutablePath(Vantor::kExecutableFileName)},
    {L"$(App.Folder)", ExecutablePath(Vantor::kExecutableDrive | Vantor::kExecutableFolder)},
    {L"$(App.Path)", ExecutablePath(Vantor::kExecutableWholePath)},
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
    // Example: if the shell cannot give FOLDERID_Profile, $(FOLDERID_Profile)\x stays
    // $(FOLDERID_Profile)\x.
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
    path = Vantor::ExpandVariables(path, [this](const std::wstring& name) { return ResolveVariable(*m_impl, name); });
    return true;
}

}  // namespace Halden
