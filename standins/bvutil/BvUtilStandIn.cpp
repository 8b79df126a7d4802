// The suite's utility library: answers whether the calling process runs as an administrator
// (knob IsNTAdmin, else the token's enabled Administrators group), journaled with the path of
// the copy that answered. Every load is recorded under BvUtil\Loads as <pid>-<n> = that path.
#include <windows.h>

#include <string>

#include "common/Journal.h"
#include "common/JsonRecord.h"
#include "common/Knobs.h"
#include "common/Registry.h"

namespace {

constexpr wchar_t kComponent[] = L"BvUtil";

HMODULE g_module = nullptr;

std::wstring ModulePath()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(g_module, path, MAX_PATH);
    return std::wstring(path, length < MAX_PATH ? length : 0);
}

// Under the loader lock: registry writes only, no file and no mutex.
void RecordLoad()
{
    Standins::UniqueRegKey loads;
    if (Standins::Registry::Create(Standins::Registry::ComponentPath(kComponent, L"Loads"), loads) != ERROR_SUCCESS)
        return;
    const std::wstring prefix = std::to_wstring(GetCurrentProcessId()) + L"-";
    for (unsigned n = 1; n < 10000; ++n) {
        const std::wstring name = prefix + std::to_wstring(n);
        if (RegQueryValueExW(loads.get(), name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_FILE_NOT_FOUND) {
            Standins::Registry::SetText(loads.get(), name.c_str(), ModulePath());
            return;
        }
    }
}

bool TokenIsAdministrator()
{
    BYTE sid[SECURITY_MAX_SID_SIZE] = {};
    DWORD size = sizeof(sid);
    BOOL member = FALSE;
    return CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &size) &&
           CheckTokenMembership(nullptr, sid, &member) && member;
}

}  // namespace

extern "C" int BvIsNTAdmin(int reserved)
{
    const auto knob = Standins::Knobs(kComponent).Number(L"IsNTAdmin");
    const int answer = knob ? static_cast<int>(*knob) : (TokenIsAdministrator() ? 1 : 0);
    Standins::JournalAppend(kComponent, L"BvIsNTAdmin",
                            Standins::JsonRecord()
                                .Number("reserved", reserved)
                                .Text("module", ModulePath())
                                .Bool("knob", knob.has_value())
                                .Number("answer", answer));
    return answer;
}

// Present in both builds, so the one without the administrator test still binds something.
extern "C" int BvGetOSVersion()
{
    return 0x0A00;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = instance;
        DisableThreadLibraryCalls(instance);
        RecordLoad();
    }
    return TRUE;
}
