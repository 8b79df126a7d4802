// SettingsPageStandIn.exe [/regserver | /unregserver | anything]: registers itself as the local
// server of the settings page's class (the path in quotes), removes that, or records its
// command line verbatim with its own and its parent's process ids (journal "SettingsPage"),
// holds for knob HoldMs and exits with knob ExitCode. "-Embedding" is recorded like any other
// start: it is no COM server.
#include <windows.h>
#include <tlhelp32.h>

#include <string>

#include "common/Journal.h"
#include "common/JsonRecord.h"
#include "common/Knobs.h"
#include "common/Unique.h"

namespace {

constexpr wchar_t kComponent[] = L"SettingsPage";
constexpr wchar_t kClassKey[] = L"Software\\Classes\\CLSID\\{E0EC0F2B-773D-4dd7-BE6C-7D85D6AA6269}";

DWORD ParentProcessId()
{
    const Standins::UniqueKernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot)
        return 0;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        if (entry.th32ProcessID == GetCurrentProcessId())
            return entry.th32ParentProcessID;
    }
    return 0;
}

int Register()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return 2;
    const std::wstring quoted = L"\"" + std::wstring(path) + L"\"";
    Standins::UniqueRegKey key;
    LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kClassKey) + L"\\LocalServer32").c_str(), 0,
                                     nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE | KEY_WOW64_64KEY, nullptr, key.put(),
                                     nullptr);
    if (status == ERROR_SUCCESS)
        status = RegSetValueExW(key.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(quoted.c_str()),
                                static_cast<DWORD>((quoted.size() + 1) * sizeof(wchar_t)));
    return status == ERROR_SUCCESS ? 0 : 3;
}

int Unregister()
{
    const LSTATUS status = RegDeleteTreeW(HKEY_LOCAL_MACHINE, kClassKey);
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? 0 : 3;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR arguments, int)
{
    const std::wstring given = arguments ? arguments : L"";
    if (given == L"/regserver" || given == L"-regserver")
        return Register();
    if (given == L"/unregserver" || given == L"-unregserver")
        return Unregister();
    const Standins::Knobs knobs(kComponent);
    const long long exitCode = knobs.NumberOr(L"ExitCode", 0);
    Standins::JournalAppend(kComponent, L"Start",
                            Standins::JsonRecord()
                                .Text("commandLine", GetCommandLineW())
                                .Number("parentPid", ParentProcessId())
                                .Number("exitCode", exitCode));
    const long long holdMs = knobs.NumberOr(L"HoldMs", 0);
    if (holdMs > 0)
        Sleep(static_cast<DWORD>(holdMs));
    return static_cast<int>(exitCode);
}
