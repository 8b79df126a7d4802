/*
 * Writes and removes the COM registration of the GvsConfig class in the 64-bit view of
 * HKEY_LOCAL_MACHINE. Register runs four steps in order: class keys, type library, seeder, then
 * seeds. Each step runs only if the previous one succeeded, and earlier steps stay in place when a
 * later one fails. Unregister runs all of its steps regardless of failures, then reports a
 * class-key deletion error ahead of the seeder's result.
 */
#include "Registration.h"

#include <oleauto.h>

#include <string>

#include "GvsConfigStandIn.h"
#include "StandInModule.h"
#include "StoreLayout.h"
#include "StoreSeeds.h"
#include "common/StandinsReset.h"
#include "common/Unique.h"

namespace GvsStandIn {
namespace {

constexpr wchar_t kClassName[] = L"GvsConfig stand-in";

// StringFromGUID2 writes the braced form, 38 characters plus the terminator, which fits the
// 40-character buffer.
std::wstring GuidText(REFGUID guid)
{
    wchar_t text[40];
    StringFromGUID2(guid, text, ARRAYSIZE(text));
    return text;
}

std::wstring ClassKeyPath()
{
    return L"Software\\Classes\\CLSID\\" + GuidText(CLSID_GvsConfig);
}

// The byte count includes the terminating null, which REG_SZ data is stored with.
LSTATUS SetString(HKEY key, const wchar_t* name, const std::wstring& text)
{
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

LSTATUS CreateKey(const std::wstring& path, Standins::UniqueRegKey& key)
{
    return RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_WRITE | KEY_WOW64_64KEY, nullptr, key.put(), nullptr);
}

// Each step runs only while the previous one returned ERROR_SUCCESS. HRESULT_FROM_WIN32 maps
// ERROR_SUCCESS to S_OK, so a full run returns S_OK.
HRESULT RegisterClassKeys(const std::wstring& modulePath)
{
    Standins::UniqueRegKey classKey, serverKey, typeLibKey;
    LSTATUS status = CreateKey(ClassKeyPath(), classKey);
    if (status == ERROR_SUCCESS)
        status = SetString(classKey.get(), nullptr, kClassName);
    if (status == ERROR_SUCCESS)
        status = CreateKey(ClassKeyPath() + L"\\InprocServer32", serverKey);
    if (status == ERROR_SUCCESS)
        status = SetString(serverKey.get(), nullptr, modulePath);
    if (status == ERROR_SUCCESS)
        status = SetString(serverKey.get(), L"ThreadingModel", L"Both");
    if (status == ERROR_SUCCESS)
        status = CreateKey(ClassKeyPath() + L"\\TypeLib", typeLibKey);
    if (status == ERROR_SUCCESS)
        status = SetString(typeLibKey.get(), nullptr, GuidText(LIBID_GvsConfigStandInLib));
    return HRESULT_FROM_WIN32(status);
}

HRESULT RegisterTypeLibrary(const std::wstring& modulePath)
{
    ITypeLib* library = nullptr;
    HRESULT hr = StandInModule::LoadTypeLibrary(&library);
    if (FAILED(hr))
        return hr;
    std::wstring path = modulePath;
    // RegisterTypeLib takes a non-const path, hence the local copy.
    hr = RegisterTypeLib(library, &path[0], nullptr);
    library->Release();
    return hr;
}

}  // namespace

HRESULT Registration::Register()
{
    const std::wstring modulePath = StandInModule::Path();
    HRESULT hr = RegisterClassKeys(modulePath);
    if (SUCCEEDED(hr))
        hr = RegisterTypeLibrary(modulePath);
    if (SUCCEEDED(hr))
        hr = Standins::RegisterSeeder(kComponent, modulePath);
    if (SUCCEEDED(hr))
        hr = StoreSeeds::Write();
    return hr;
}

HRESULT Registration::Unregister()
{
    // The type library result is ignored, and a missing class key counts as already removed, so
    // unregistering an absent class is not an error in itself.
    UnRegisterTypeLib(LIBID_GvsConfigStandInLib, 1, 0, LOCALE_NEUTRAL, SYS_WIN64);
    const LSTATUS status = RegDeleteTreeW(HKEY_LOCAL_MACHINE, ClassKeyPath().c_str());
    const HRESULT seeder = Standins::UnregisterSeeder(kComponent);
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
        return HRESULT_FROM_WIN32(status);
    return seeder;
}

}  // namespace GvsStandIn
