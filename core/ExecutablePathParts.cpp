#include "ExecutablePathParts.h"

#include <windows.h>

#include <stdlib.h>

namespace Vantor {
namespace {

struct SplitPath {
    wchar_t drive[4];
    wchar_t folder[257];
    wchar_t fileName[257];
    wchar_t extension[257];
};

SplitPath ReadExecutablePath()
{
    SplitPath parts{};
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A path cut at MAX_PATH would split into wrong parts: leave them all empty instead.
    if (length == 0 || length >= MAX_PATH)
        return parts;
    if (_wsplitpath_s(path, parts.drive, 4, parts.folder, 257, parts.fileName, 257, parts.extension, 257) != 0)
        return SplitPath{};
    return parts;
}

const SplitPath& ExecutablePath()
{
    // The runtime's guarded initialisation fills it once for all threads.
    static const SplitPath parts = ReadExecutablePath();
    return parts;
}

}  // namespace

std::wstring ModulePathVariable(unsigned selected)
{
    const SplitPath& parts = ExecutablePath();
    std::wstring value;
    if (selected & kExecutableDrive)
        value += parts.drive;
    if (selected & kExecutableFolder)
        value += parts.folder;
    if (selected & kExecutableFileName)
        value += parts.fileName;
    if (selected & kExecutableExtension)
        value += parts.extension;
    return value;
}

std::wstring PlatformName(int platform)
{
    switch (platform) {
    case 0: return L"win32";
    case 1: return L"x64";
    case 2: return L"PlatformUnknown";
    default: return std::wstring();
    }
}

}  // namespace Vantor
