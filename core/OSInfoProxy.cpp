/*
 * Supports the OS probe with a WOW64 test through a looked-up IsWow64Process, the real
 * VerifyVersionInfoW behind the replaceable API object, and the reading and parsing of
 * kernel32.dll's product version into four numbers.
 */
#include "OSInfoProxy.h"

#include <wchar.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <vector>

#include "StringHelpers.h"
#include "SystemFileVersionInfo.h"

namespace Vantor {

bool IsRunningUnderWow64()
{
    using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
    HMODULE kernel = GetModuleHandleW(L"kernel32");
    if (kernel == nullptr)
        return false;
    // The function is looked up at run time, so a kernel32 without this export yields false
    // instead of a failed call.
    const auto isWow64Process = reinterpret_cast<IsWow64ProcessFn>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "IsWow64Process")));
    BOOL wow64 = FALSE;
    return isWow64Process != nullptr && isWow64Process(GetCurrentProcess(), &wow64) && wow64 == TRUE;
}

namespace internal {

BOOL WinOSVersionAPI::VerifyVersionInfoW(OSVERSIONINFOEXW* versionInfo, DWORD typeMask, DWORDLONG conditionMask)
{
    return ::VerifyVersionInfoW(versionInfo, typeMask, conditionMask);
}

bool ParseKernelVersion(const std::wstring& text, DWORD (&version)[4])
{
    DWORD parsed[4] = {};
    const std::vector<std::wstring> parts = SplitString(text, L'.', false);
    if (parts.empty())
        return false;
    // Parts past the fourth are ignored, and with fewer than four parts the rest stay 0; for
    // example "10.0.19041" gives {10, 0, 19041, 0}.
    for (size_t index = 0; index < parts.size() && index < 4; ++index) {
        const std::wstring& part = parts[index];
        if (part.empty() || part.find_first_not_of(L"0123456789") != std::wstring::npos)
            return false;
        // errno is cleared so that ERANGE can only come from this call; the digit check above
        // already rules out signs and spaces that wcstoull would accept.
        errno = 0;
        const unsigned long long number = wcstoull(part.c_str(), nullptr, 10);
        if (errno == ERANGE || number > MAXDWORD)
            return false;
        parsed[index] = static_cast<DWORD>(number);
    }
    // version is written only on success, so a bad part leaves the caller's array unchanged.
    std::copy(std::begin(parsed), std::end(parsed), std::begin(version));
    return true;
}

bool ReadKernel32ProductVersion(DWORD (&version)[4])
{
    SystemFileVersionInfo kernel32;
    if (!kernel32.Load(L"kernel32.dll"))
        return false;
    return ParseKernelVersion(kernel32.GetString(L"ProductVersion"), version);
}

}  // namespace internal
}  // namespace Vantor
