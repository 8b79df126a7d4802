/*
 * Supplies the lookup helpers the path-variable fakes and tests share. It provides a fixed table
 * pairing shell known-folder IDs with the variable text that names each one, and a reverse lookup
 * from an ID to that text. It also splits the running executable's path into folder, name and
 * extension, which the tests compare against.
 */
#include "PathVariableFakes.h"

namespace SdkTest {

const std::vector<KnownFolderName>& KnownFolderNames()
{
    // Built once on first use; each entry points at a Windows FOLDERID constant.
    static const std::vector<KnownFolderName> names = {
        {&FOLDERID_Profile, L"$(FOLDERID_Profile)"},
        {&FOLDERID_Desktop, L"$(FOLDERID_Desktop)"},
        {&FOLDERID_Documents, L"$(FOLDERID_Documents)"},
        {&FOLDERID_LocalAppDataLow, L"$(FOLDERID_LocalAppDataLow)"},
        {&FOLDERID_LocalAppData, L"$(FOLDERID_LocalAppData)"},
        {&FOLDERID_RoamingAppData, L"$(FOLDERID_RoamingAppData)"},
        {&FOLDERID_ProgramData, L"$(FOLDERID_ProgramData)"},
        {&FOLDERID_ProgramFiles, L"$(FOLDERID_ProgramFiles)"},
        {&FOLDERID_ProgramFilesX64, L"$(FOLDERID_ProgramFilesX64)"},
        {&FOLDERID_ProgramFilesX86, L"$(FOLDERID_ProgramFilesX86)"},
        {&FOLDERID_ProgramFilesCommon, L"$(FOLDERID_ProgramFilesCommon)"},
        {&FOLDERID_ProgramFilesCommonX64, L"$(FOLDERID_ProgramFilesCommonX64)"},
        {&FOLDERID_ProgramFilesCommonX86, L"$(FOLDERID_ProgramFilesCommonX86)"},
    };
    return names;
}

std::wstring VariableOf(REFKNOWNFOLDERID id)
{
    // A linear scan comparing GUIDs; an ID outside the table maps to "?".
    for (const KnownFolderName& name : KnownFolderNames())
        if (IsEqualGUID(*name.id, id))
            return name.variable;
    return L"?";
}

ExecutablePath ThisExecutable()
{
    wchar_t buffer[MAX_PATH] = {};
    // A null module asks for the running executable's own path.
    GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    const std::wstring path(buffer);
    const size_t separator = path.rfind(L'\\');
    const std::wstring file = path.substr(separator + 1);
    const size_t dot = file.rfind(L'.');
    // The folder keeps its trailing backslash and the extension keeps its dot:
    // C:\t\PathVariableTests.exe splits into C:\t\, PathVariableTests and .exe.
    return ExecutablePath{path.substr(0, separator + 1), file.substr(0, dot), file.substr(dot)};
}

}  // namespace SdkTest
