// Starting the suite's settings page: the program registered for its class, run with the
// argument that opens the parental-control page. Nothing waits for it.
#include "BvParentalControls.h"

#include <wchar.h>

#include <string>

#include "UniqueHandle.h"

namespace {

constexpr wchar_t kSettingsPageClsid[] = L"{E0EC0F2B-773D-4dd7-BE6C-7D85D6AA6269}";
constexpr wchar_t kSettingsPageArgument[] = L"gvc_settings";
constexpr wchar_t kLaunchFailed[] = L"Unable to launch GVC settings page";
constexpr size_t kCommandLineCharacters = MAX_PATH;
constexpr size_t kClsidCharacters = 38;  // {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}

// The class's server key, opened for reading values in the first view that has it.
bool OpenServerKey(const std::wstring& path, Vantor::UniqueRegKey& key)
{
    for (const REGSAM view : {REGSAM{0}, REGSAM{KEY_WOW64_32KEY}, REGSAM{KEY_WOW64_64KEY}}) {
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_QUERY_VALUE | view, key.put()) == ERROR_SUCCESS)
            return true;
    }
    return false;
}

}  // namespace

STDMETHODIMP CBvParentalControls::LaunchGVCSettingsPage(VARIANT vtDisp, LONG* plResult)
{
    return RunReportingMethod(vtDisp, plResult, [](const CResultObject& result, LONG&) {
        wchar_t path[MAX_PATH] = {};
        if (!_GetModulePathFromClsid(kSettingsPageClsid, path, MAX_PATH))
            return _ReportFailure(result, kLaunchFailed);
        // A quote inside the path would end the quoted program name early and make the rest of
        // the path into arguments, or into another command.
        if (wcschr(path, L'"') != nullptr)
            return _ReportFailure(result, kLaunchFailed);
        // A command line that does not fit is refused whole: a cut one would start something else.
        std::wstring commandLine = L"\"" + std::wstring(path) + L"\" " + kSettingsPageArgument;
        if (commandLine.size() >= kCommandLineCharacters)
            return _ReportFailure(result, kLaunchFailed);
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION started = {};
        if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &started))
            return _ReportFailure(result, kLaunchFailed);
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
        return _ReportSuccess(result);
    });
}

bool CBvParentalControls::_GetModulePathFromClsid(const wchar_t* clsid, wchar_t* buffer, int count)
{
    if (buffer == nullptr || count <= 0)
        return false;
    buffer[0] = L'\0';
    if (clsid == nullptr || clsid[0] == L'\0')
        return false;
    std::wstring classKey = L"CLSID\\";
    if (clsid[0] != L'{')
        classKey += L'{';
    classKey += clsid;
    if (clsid[wcsnlen(clsid, kClsidCharacters) - 1] != L'}')
        classKey += L'}';

    Vantor::UniqueRegKey key;
    if (!OpenServerKey(classKey + L"\\InprocServer32", key) && !OpenServerKey(classKey + L"\\LocalServer32", key))
        return false;
    DWORD type = REG_NONE;
    DWORD bytes = static_cast<DWORD>(count) * sizeof(wchar_t);
    if (RegQueryValueExW(key.get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes) !=
            ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ)) {
        buffer[0] = L'\0';
        return false;
    }
    // A text stored without its terminator ends within the buffer all the same.
    const size_t stored = bytes / sizeof(wchar_t);
    if (stored >= static_cast<size_t>(count) && buffer[count - 1] != L'\0') {
        buffer[0] = L'\0';
        return false;
    }
    buffer[stored < static_cast<size_t>(count) ? stored : count - 1] = L'\0';
    size_t length = wcslen(buffer);
    if (length > 2 && buffer[0] == L'"' && buffer[length - 1] == L'"') {
        wmemmove(buffer, buffer + 1, length - 2);
        buffer[length - 2] = L'\0';
        length -= 2;
    }
    return length != 0;
}
