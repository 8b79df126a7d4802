// The exports of a small in-process COM stand-in with one class, compiled into each such DLL.
// The stand-in describes its class in InprocStandIn::kStandIn.
#include <windows.h>
#include <objbase.h>

#include "common/AbsentHere.h"
#include "common/InprocServer.h"
#include "common/StandinsReset.h"
#include "common/inproc/InprocStandIn.h"

using Standins::InprocStandIn::kStandIn;

namespace {

HMODULE g_module = nullptr;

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
    // Wine unloads in-process servers whenever an STA ends; the stand-in keeps its place for
    // the life of the process instead.
    Standins::PinModuleOf(reinterpret_cast<const void*>(&DllMain));
    // A process standing for a machine without the component finds none, on every thread.
    if (!IsEqualCLSID(clsid, kStandIn.clsid) || Standins::AbsentHere(kStandIn.component))
        return CLASS_E_CLASSNOTAVAILABLE;
    return kStandIn.classFactory().QueryInterface(iid, out);
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow()
{
    return S_FALSE;
}

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer()
{
    HRESULT hr = Standins::RegisterInprocServer(g_module, kStandIn.clsid, kStandIn.name);
    if (FAILED(hr) || kStandIn.seed == nullptr)
        return hr;
    wchar_t path[MAX_PATH] = {};
    if (GetModuleFileNameW(g_module, path, MAX_PATH) == 0)
        return HRESULT_FROM_WIN32(GetLastError());
    hr = Standins::RegisterSeeder(kStandIn.component, path);
    return SUCCEEDED(hr) ? kStandIn.seed() : hr;
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer()
{
    const HRESULT hr = Standins::UnregisterInprocServer(kStandIn.clsid);
    if (FAILED(hr) || kStandIn.seed == nullptr)
        return hr;
    return Standins::UnregisterSeeder(kStandIn.component);
}

// Re-seeds the stand-in's state after StandinsReset wiped it.
extern "C" HRESULT StandinsSeed()
{
    return kStandIn.seed != nullptr ? kStandIn.seed() : S_OK;
}
