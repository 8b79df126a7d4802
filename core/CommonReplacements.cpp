/*
 * Expands variables in a text: ExpandVariables hands each variable name to the lambda in Replace,
 * whose value comes from the caller's map of functions first and a fixed table of built-ins
 * second. Built-ins read the platform through OSInfo, known folders through ShlObjAPI and module
 * paths through ModulePathVariable; both services are injected, with defaults when none are given.
 * Each Replace call counts the variables it saw and replaced and stores the counts for
 * GetCounters, overwriting the previous call's.
 */
#include "CommonReplacements.h"

#include "ExecutablePathParts.h"
#include "UniqueHandle.h"
#include "VariableScan.h"

#include <knownfolders.h>
#include <objbase.h>

namespace Vantor {

class CommonReplacements::_Impl {
public:
    _Impl(std::shared_ptr<ShlObjAPI> shellApi, std::shared_ptr<OSInfo> osApi)
        : shell(shellApi ? std::move(shellApi) : std::make_shared<ShlObjAPI>()),
          osInfo(osApi ? std::move(osApi) : std::make_shared<OSInfo>())
    {
    }

    std::shared_ptr<ShlObjAPI> shell;
    std::shared_ptr<OSInfo> osInfo;
    ReplacementCounters counters;
};

namespace {

using Impl = CommonReplacements::_Impl;
using BuiltIn = std::function<std::wstring(Impl&)>;

std::wstring PlatformVariable(Impl& impl)
{
    return PlatformName(impl.osInfo->GetPlatform());
}

// On failure the empty result makes ResolveVariable keep the variable's own text.
std::wstring KnownFolderVariable(Impl& impl, const KNOWNFOLDERID& folderId)
{
    // The shell's buffer is freed on every path, also after a failure.
    UniqueCoTaskMemString path;
    const HRESULT result = impl.shell->SHGetKnownFolderPath(folderId, 0, nullptr, path.put());
    if (FAILED(result) || !path)
        return std::wstring();
    return std::wstring(path.get());
}

// The parts flags are captured, so the path is computed at each lookup, not when the table is
// built.
BuiltIn ExecutablePath(unsigned selected)
{
    return [selected](Impl&) { return ModulePathVariable(selected); };
}

BuiltIn KnownFolder(const KNOWNFOLDERID& folderId)
{
    return [folderId](Impl& impl) { return KnownFolderVariable(impl, folderId); };
}

// Keys are whole variable texts with their delimiters; a caller map entry with the same key is
// found first and overrides the built-in.
const std::unordered_map<std::wstring, BuiltIn> kBuiltIns = {
    {L"$(OS.Platform)", PlatformVariable},
    {L"$(App.Binary)", ExecutablePath(kExecutableFileName | kExecutableExtension)},
    {L"$(App.Name)", ExecutablePath(kExecutableFileName)},
    {L"$(App.Folder)", ExecutablePath(kExecutableDrive | kExecutableFolder)},
    {L"$(App.Path)", ExecutablePath(kExecutableWholePath)},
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
};

// Caller variables first, then the built-in ones; no value leaves the variable's own text.
std::wstring ResolveVariable(Impl& impl, const std::wstring& name, const CommonReplacements::Variables& variables)
{
    std::wstring value;
    if (const auto given = variables.find(name); given != variables.end())
        value = given->second();
    else if (const auto builtIn = kBuiltIns.find(name); builtIn != kBuiltIns.end())
        value = builtIn->second(impl);
    // A caller function that returns empty leaves the text as it is; the built-in of the same name
    // is not tried.
    return value.empty() ? name : value;
}

}  // namespace

CommonReplacements::CommonReplacements(std::shared_ptr<ShlObjAPI> shell, std::shared_ptr<OSInfo> osInfo)
    : m_impl(std::make_shared<_Impl>(std::move(shell), std::move(osInfo)))
{
}

CommonReplacements::~CommonReplacements() = default;

bool CommonReplacements::Replace(std::wstring& text, const Variables& variables)
{
    // Counting in a local and storing at the end keeps the counters to this call only: two
    // variables handed in, of which only one has a value, give found 2 and replaced 1.
    ReplacementCounters counters;
    text = ExpandVariables(text, [&](const std::wstring& name) {
        std::wstring value = ResolveVariable(*m_impl, name, variables);
        ++counters.found;
        // A value equal to the name counts as not replaced, even when a caller function returned
        // it.
        if (value != name)
            ++counters.replaced;
        return value;
    });
    m_impl->counters = counters;
    return true;
}

bool CommonReplacements::Replace(std::wstring& text)
{
    return Replace(text, Variables());
}

ReplacementCounters CommonReplacements::GetCounters() const
{
    return m_impl->counters;
}

}  // namespace Vantor
