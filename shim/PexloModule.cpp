/*
 * Serves the library's single module object, which counts locks, hands out class objects and runs
 * registration. Lock and Unlock keep one interlocked count, and CanUnloadNow reads it.
 * GetClassObject finds the CLSID in the one-entry object map and makes the class factory on first
 * use under m_classObjectLock. The map keeps that reference until the module is destroyed.
 * Registration runs the AppID script, each class script and then the type library; unregistration
 * undoes them in the reverse order.
 */
#include "PexloModule.h"

#include <mutex>
#include <string>

#include "BvParentalControls.h"
#include "ComBoundary.h"
#include "Logging.h"
#include "ModulePath.h"
#include "PexloIds.h"
#include "RegistryScript.h"
#include "Resource.h"
#include "ThreadLocaleScope.h"
#include "TypeLibrary.h"

namespace {

// A namespace-scope static, so its destructor runs when the library is torn down and releases the
// class objects it cached.
CPexloModule g_module;

}  // namespace

CPexloModule& PexloModule() noexcept
{
    return g_module;
}

// m_classObjectLock is declared before m_initFailed, so it is already constructed when its state
// is read here; every cached class object starts null.
CPexloModule::CPexloModule() noexcept
    : m_initFailed(!m_classObjectLock.IsInitialized()),
      m_objectMap{{&CLSID_BvParentalControls, &CBvParentalControls::CreateInstance, IDR_BVPARENTALCONTROLS, nullptr}}
{
}

CPexloModule::~CPexloModule()
{
    // Drops the single reference the map owns for each class object made by EnsureClassObject.
    for (ObjectMapEntry& entry : m_objectMap) {
        if (entry.classObject) {
            entry.classObject->Release();
            entry.classObject = nullptr;
        }
    }
}

LONG CPexloModule::Lock() noexcept
{
    return InterlockedIncrement(&m_lockCount);
}

LONG CPexloModule::Unlock() noexcept
{
    return InterlockedDecrement(&m_lockCount);
}

LONG CPexloModule::GetLockCount() const noexcept
{
    return m_lockCount;
}

HRESULT CPexloModule::AddCommonRGSReplacements(CRegistryScript& script) const noexcept
{
    return script.AddReplacement(L"APPID", PexloIds::kAppId);
}

CPexloModule::ObjectMapEntry* CPexloModule::FindEntry(REFCLSID clsid) noexcept
{
    for (ObjectMapEntry& entry : m_objectMap) {
        if (*entry.clsid == clsid)
            return &entry;
    }
    return nullptr;
}

HRESULT CPexloModule::EnsureClassObject(ObjectMapEntry& entry) noexcept
{
    // The first check skips the lock once the object exists; the second, under the lock, keeps two
    // racing callers from each creating one.
    if (entry.classObject)
        return S_OK;
    std::lock_guard<CCriticalSection> guard(m_classObjectLock);
    if (entry.classObject)
        return S_OK;
    IClassFactory* classObject = nullptr;
    // Only a successful creation is stored, so after a failure the next call tries again.
    const HRESULT hr = CClassFactory::Create(entry.creator, &classObject);
    if (SUCCEEDED(hr))
        entry.classObject = classObject;
    return hr;
}

HRESULT CPexloModule::GetClassObject(REFCLSID clsid, REFIID riid, void** ppv) noexcept
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (m_initFailed)
        return E_UNEXPECTED;
    ObjectMapEntry* entry = FindEntry(clsid);
    if (!entry)
        return CLASS_E_CLASSNOTAVAILABLE;
    const HRESULT hr = EnsureClassObject(*entry);
    if (FAILED(hr))
        return hr;
    // The caller gets its own reference from QueryInterface; the map's reference stays.
    return entry->classObject->QueryInterface(riid, ppv);
}

HRESULT CPexloModule::CanUnloadNow() const noexcept
{
    // S_OK only when the count is exactly zero; any outstanding lock answers S_FALSE.
    return GetLockCount() == 0 ? S_OK : S_FALSE;
}

HRESULT CPexloModule::UpdateRegistryFromResource(UINT id, bool doRegister) const noexcept
{
    // Each step runs only if every step before it succeeded, and the first failing HRESULT is
    // returned; for example, a failed GetModulePath skips creating the registrar.
    return CallAtComBoundary([&] {
        std::wstring path;
        HRESULT hr = GetModulePath(GetCurrentModuleHandle(), path);
        CRegistryScript script;
        if (SUCCEEDED(hr))
            hr = script.Open();
        if (SUCCEEDED(hr))
            hr = script.AddReplacement(L"MODULE", DoubleSingleQuotes(path).c_str());
        if (SUCCEEDED(hr))
            hr = AddCommonRGSReplacements(script);
        if (SUCCEEDED(hr))
            hr = script.Run(path.c_str(), id, doRegister);
        return hr;
    });
}

HRESULT CPexloModule::RemoveClassKey(REFCLSID clsid) noexcept
{
    // The class script marks the class key ForceRemove: it goes on unregistration with everything
    // below it. Some registrars delete only the subkeys the script names and leave a key that
    // holds anything else, so whatever is left is removed here.
    wchar_t key[6 + 39] = L"CLSID\\";
    // The buffer holds the 6 characters of the prefix plus 39 for the braced GUID: 38 characters
    // and the terminator. StringFromGUID2 returns 0 when they do not fit.
    if (StringFromGUID2(clsid, key + 6, 39) == 0)
        return E_UNEXPECTED;
    const LSTATUS status = RegDeleteTreeW(HKEY_CLASSES_ROOT, key);
    // A key that is already gone counts as success, so unregistering twice does not fail.
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? S_OK : HRESULT_FROM_WIN32(status);
}

HRESULT CPexloModule::RegisterServer() noexcept
{
    // The locale scope is created before the boundary call, so it covers every registration step.
    CThreadLocaleScope systemLocale(LOCALE_SYSTEM_DEFAULT);
    return CallAtComBoundary([&] { return RegisterServerSteps(); });
}

HRESULT CPexloModule::RegisterServerSteps()
{
    HRESULT hr = UpdateRegistryFromResource(IDR_PEXLO_APPID, true);
    // The classes have no component categories to register.
    for (const ObjectMapEntry& entry : m_objectMap) {
        // Checking at the top of the loop means a failed AppID script stops the run before any
        // class script; the check after the loop covers the last class script.
        if (FAILED(hr))
            return hr;
        hr = UpdateRegistryFromResource(entry.registryScript, true);
    }
    if (FAILED(hr))
        return hr;
    return RegisterServerTypeLib(GetCurrentModuleHandle());
}

HRESULT CPexloModule::UnregisterServer() noexcept
{
    CThreadLocaleScope systemLocale(LOCALE_SYSTEM_DEFAULT);
    return CallAtComBoundary([&] { return UnregisterServerSteps(); });
}

HRESULT CPexloModule::UnregisterServerSteps()
{
    HRESULT hr = S_OK;
    for (const ObjectMapEntry& entry : m_objectMap) {
        // Each class's script runs first, then whatever is left of its key is removed; the AppID
        // goes last, after the type library.
        hr = UpdateRegistryFromResource(entry.registryScript, false);
        if (SUCCEEDED(hr))
            hr = RemoveClassKey(*entry.clsid);
        if (FAILED(hr))
            return hr;
    }
    hr = UnregisterServerTypeLib(GetCurrentModuleHandle());
    if (FAILED(hr))
        return hr;
    return UpdateRegistryFromResource(IDR_PEXLO_APPID, false);
}
