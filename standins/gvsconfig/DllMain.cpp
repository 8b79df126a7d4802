// Exports of GvsConfigStandIn.dll (see GvsConfigStandIn.def).
#include <windows.h>

#include "ClassFactory.h"
#include "GvsConfigStandIn.h"
#include "Registration.h"
#include "StandInModule.h"
#include "StoreLayout.h"
#include "StoreSeeds.h"
#include "common/AbsentHere.h"

using namespace GvsStandIn;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        StandInModule::Attach(instance);
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    // A process standing for a machine without the store finds none, on every thread.
    if (clsid != CLSID_GvsConfig || Standins::AbsentHere(kComponent))
        return CLASS_E_CLASSNOTAVAILABLE;
    StandInModule::Pin();
    return ClassFactory::Instance().QueryInterface(iid, object);
}

// The store keeps no state in memory, but COM would otherwise unload it at every apartment
// exit while callers on other threads still hold objects (those threads call it directly,
// through the free-threaded marshaler).
extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow()
{
    return S_FALSE;
}

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer()
{
    return Registration::Register();
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer()
{
    return Registration::Unregister();
}

// Re-seeds the store after StandinsReset wiped it.
extern "C" HRESULT StandinsSeed()
{
    return StoreSeeds::Write();
}
