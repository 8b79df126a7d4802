/*
 * Holds the DLL's process-wide state: the module handle set by Attach, a once-only pin, and a
 * cached ITypeInfo guarded by a mutex. Path, and everything built on it, relies on Attach having
 * run first.
 */
#include "StandInModule.h"

#include <oleauto.h>

#include <mutex>

#include "GvsConfigStandIn.h"

namespace GvsStandIn {
namespace {

HMODULE g_module = nullptr;
std::once_flag g_pinOnce;
std::mutex g_typeInfoLock;
ITypeInfo* g_typeInfo = nullptr;  // never released: the DLL is pinned

}  // namespace

void StandInModule::Attach(HMODULE module)
{
    g_module = module;
}

std::wstring StandInModule::Path()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        // With a null handle this reports the executable's path instead. A return equal to the
        // buffer size means truncation, so the buffer doubles (260, 520, 1040, ...) until the name
        // fits.
        const DWORD length = GetModuleFileNameW(g_module, &path[0], static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

void StandInModule::Pin()
{
    std::call_once(g_pinOnce, [] {
        HMODULE pinned = nullptr;
        // Passing the address of g_module, which lives in this DLL, makes the FROM_ADDRESS lookup
        // resolve to this module. The result is not checked.
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                           reinterpret_cast<LPCWSTR>(&g_module), &pinned);
    });
}

HRESULT StandInModule::LoadTypeLibrary(ITypeLib** library)
{
    return LoadTypeLibEx(Path().c_str(), REGKIND_NONE, library);
}

HRESULT StandInModule::InterfaceTypeInfo(ITypeInfo** info)
{
    std::lock_guard<std::mutex> lock(g_typeInfoLock);
    // Nothing is cached on failure, so a later call tries again. The AddRef gives the caller its
    // own reference.
    if (g_typeInfo == nullptr) {
        ITypeLib* library = nullptr;
        HRESULT hr = LoadTypeLibrary(&library);
        if (FAILED(hr))
            return hr;
        hr = library->GetTypeInfoOfGuid(IID_IGvsConfig, &g_typeInfo);
        library->Release();
        if (FAILED(hr))
            return hr;
    }
    g_typeInfo->AddRef();
    *info = g_typeInfo;
    return S_OK;
}

}  // namespace GvsStandIn
