// Entry points of Pexlo.dll, exported by name through Pexlo.def.
#include <windows.h>
#include <olectl.h>

#include "ExitTeardownList.h"
#include "Logging.h"
#include "PexloModule.h"

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved)
{
    // Outside libraries bound for the process are given back when Pexlo is unloaded, never at
    // process termination: the loader lock is held then and they may be gone already.
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr)
        ExitTeardownList::Run();
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    // The logger itself is built on first use; here it only learns whose log it writes.
    SetLoggingParams(nullptr, L"Pexlo", nullptr, nullptr, 0);
    return PexloModule().IsInitialized() ? TRUE : FALSE;
}

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv)
{
    return PexloModule().GetClassObject(rclsid, riid, ppv);
}

STDAPI DllCanUnloadNow()
{
    return PexloModule().CanUnloadNow();
}

STDAPI DllRegisterServer()
{
    return PexloModule().RegisterServer();
}

STDAPI DllUnregisterServer()
{
    return PexloModule().UnregisterServer();
}
