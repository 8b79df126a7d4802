/*
 * Decides whether a component is named in this process's absence variable by splitting its value
 * at ';' and comparing each piece exactly.
 */
#include "common/AbsentHere.h"

#include <windows.h>

#include <string>

namespace Standins {

bool AbsentHere(std::wstring_view component)
{
    // Asking with no buffer returns the size needed including the terminator; 0 means the variable
    // is unset, so nothing is absent.
    const DWORD size = GetEnvironmentVariableW(kAbsentVariable, nullptr, 0);
    if (size == 0)
        return false;
    std::wstring names(size, L'\0');
    // The second call returns the length without the terminator, so the resize drops the trailing
    // NUL before splitting.
    names.resize(GetEnvironmentVariableW(kAbsentVariable, &names[0], size));
    for (size_t start = 0; start <= names.size();) {
        size_t end = names.find(L';', start);
        if (end == std::wstring::npos)
            end = names.size();
        if (std::wstring_view(names).substr(start, end - start) == component)
            return true;
        start = end + 1;
    }
    return false;
}

}  // namespace Standins
