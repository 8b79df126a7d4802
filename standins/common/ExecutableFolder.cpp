/*
 * Returns the running executable's folder by cutting its module path at the last backslash.
 */
#include "common/ExecutableFolder.h"

#include <windows.h>

#include <vector>

namespace Standins {

std::wstring ExecutableFolder()
{
    // 32768 units cover the longest extended-length path, so the path is not cut short.
    std::vector<wchar_t> path(32768);
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    const std::wstring whole(path.data(), length);
    return whole.substr(0, whole.find_last_of(L'\\'));
}

}  // namespace Standins
