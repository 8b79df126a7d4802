// ElevationBrokerStandIn.exe [/regserver | /unregserver | -Embedding]: registers itself as the
// broker's local server (with its type library), removes that registration, or serves the
// broker's class in the multithreaded apartment until its objects and locks are gone, or after
// 30 s without any.
#include <windows.h>
#include <oleauto.h>

#include <string>

#include "BrokerObjects.h"
#include "common/Journal.h"
#include "common/JsonRecord.h"
#include "common/Unique.h"

namespace {

using namespace BrokerStandIn;

// Longest single wait; the loop checks the live count after every wake, so with no objects at all
// the server exits after about 30 s.
constexpr DWORD kIdleMs = 30000;
// {E5EDBAC0-E485-4411-ADAC-8214E74F6403}
constexpr GUID kLibId = {0xE5EDBAC0, 0xE485, 0x4411, {0xAD, 0xAC, 0x82, 0x14, 0xE7, 0x4F, 0x64, 0x03}};

std::wstring ExePath()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A length of MAX_PATH means the path was cut short, and it is then treated as empty, so
    // registration stops with exit code 2.
    return std::wstring(path, length < MAX_PATH ? length : 0);
}

std::wstring ClassKeyPath()
{
    wchar_t clsid[40] = {};
    StringFromGUID2(kBrokerClsid, clsid, 40);
    return std::wstring(L"Software\\Classes\\CLSID\\") + clsid;
}

LSTATUS SetText(const std::wstring& keyPath, const wchar_t* name, const std::wstring& text)
{
    Standins::UniqueRegKey key;
    LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_WRITE | KEY_WOW64_64KEY, nullptr, key.put(), nullptr);
    if (status == ERROR_SUCCESS)
        status = RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    return status;
}

int Register()
{
    const std::wstring path = ExePath();
    if (path.empty())
        return 2;
    LSTATUS status = SetText(ClassKeyPath(), nullptr, L"Elevation broker stand-in");
    if (status == ERROR_SUCCESS)
        status = SetText(ClassKeyPath() + L"\\LocalServer32", nullptr, L"\"" + path + L"\"");
    if (status != ERROR_SUCCESS)
        return 3;
    ITypeLib* library = nullptr;
    // The type library is read from the executable itself and registered in a separate step; exit
    // codes 4 and 5 tell the two failures apart.
    if (FAILED(LoadTypeLibEx(path.c_str(), REGKIND_NONE, &library)))
        return 4;
    // A writable copy, as RegisterTypeLib takes a non-const path.
    std::wstring registered = path;
    const HRESULT hr = RegisterTypeLib(library, &registered[0], nullptr);
    library->Release();
    return SUCCEEDED(hr) ? 0 : 5;
}

int Unregister()
{
    UnRegisterTypeLib(kLibId, 1, 0, LOCALE_NEUTRAL, SYS_WIN64);
    const LSTATUS status = RegDeleteTreeW(HKEY_LOCAL_MACHINE, ClassKeyPath().c_str());
    // A missing class key counts as success; the result of the type library removal is not looked
    // at.
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? 0 : 3;
}

int Serve()
{
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return 6;
    DWORD cookie = 0;
    // One class object serves every client for as long as it stays registered.
    HRESULT hr = CoRegisterClassObject(kBrokerClsid, ClassObject(), CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    Standins::JournalAppend(kComponent, L"Serve", Standins::JsonRecord().Hresult("hr", hr));
    if (SUCCEEDED(hr)) {
        for (;;) {
            // The idle event fires when the last object goes; the timeout also ends the wait, so a
            // count already at zero is noticed.
            WaitForSingleObject(IdleEvent(), kIdleMs);
            if (LiveCount() == 0)
                break;
        }
        CoRevokeClassObject(cookie);
    }
    CoUninitialize();
    return SUCCEEDED(hr) ? 0 : 7;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR commandLine, int)
{
    const std::wstring arguments = commandLine ? commandLine : L"";
    auto has = [&](const wchar_t* word) {
        return arguments.find(word) != std::wstring::npos;
    };
    // unregserver contains regserver, so /unregserver must be ruled out here and is handled next;
    // any other command line, -Embedding included, serves.
    if (has(L"regserver") && !has(L"unregserver"))
        return Register();
    if (has(L"unregserver"))
        return Unregister();
    return Serve();
}
