// The in-process server's entry points and its registration under HKLM\Software\Classes.
#include <windows.h>
#include <objbase.h>

#include <string>

#include "SinkAbi.h"
#include "SinkClassFactory.h"

using namespace AnalyticsSinkStandIn;

namespace {

// Set at process attach; DllRegisterServer uses it to find this module's own file.
HMODULE g_module = nullptr;

std::wstring ClassKey()
{
    // Machine-wide, under HKEY_LOCAL_MACHINE.
    return std::wstring(L"Software\\Classes\\CLSID\\") + kClsidText;
}

LSTATUS SetText(const std::wstring& key, const wchar_t* name, const std::wstring& value)
{
    // The byte count includes the terminating null.
    return RegSetKeyValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, REG_SZ, value.c_str(),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

// Wine unloads in-process servers whenever an STA ends; the sink keeps its place for the
// life of the process instead.
void PinModule()
{
    HMODULE pinned = nullptr;
    // The address of this function identifies the module, and the returned handle is not used.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&PinModule), &pinned);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = instance;
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out)
{
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    // Pinning comes first, so even a request for an unknown class leaves the module loaded for
    // good.
    PinModule();
    if (!IsEqualCLSID(clsid, kClsidSink))
        return CLASS_E_CLASSNOTAVAILABLE;
    return SinkClassFactory::Instance().QueryInterface(iid, out);
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow()
{
    // The module is pinned, so it never agrees to unload.
    return S_FALSE;
}

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(g_module, path, MAX_PATH);
    // A length of MAX_PATH means the path was cut short.
    if (length == 0 || length >= MAX_PATH)
        return HRESULT_FROM_WIN32(GetLastError());
    const std::wstring key = ClassKey();
    const std::wstring server = key + L"\\InprocServer32";
    // Each step runs only after the previous one succeeded, so the first failure is reported and
    // full success gives S_OK.
    LSTATUS status = SetText(key, nullptr, L"Analytics sink stand-in");
    if (status == ERROR_SUCCESS)
        status = SetText(server, nullptr, path);
    if (status == ERROR_SUCCESS)
        status = SetText(server, L"ThreadingModel", L"Both");
    return HRESULT_FROM_WIN32(status);
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer()
{
    const LSTATUS status = RegDeleteTreeW(HKEY_LOCAL_MACHINE, ClassKey().c_str());
    // A key that is already gone counts as unregistered.
    return status == ERROR_FILE_NOT_FOUND ? S_OK : HRESULT_FROM_WIN32(status);
}
