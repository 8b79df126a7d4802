#include "TypeLibrary.h"

#include "ComPtrs.h"

#include "ModulePath.h"
#include "UniqueHandle.h"
#include "WideFormat.h"

namespace {

std::wstring WithTlbExtension(const std::wstring& path)
{
    const size_t dot = path.find_last_of(L'.');
    const size_t separator = path.find_last_of(L"\\/");
    const bool hasExtension = dot != std::wstring::npos && (separator == std::wstring::npos || dot > separator);
    return (hasExtension ? path.substr(0, dot) : path) + L".tlb";
}

// HKEY_CLASSES_ROOT\TypeLib\{LIBID}\major.minor, as RegisterTypeLib names it.
std::wstring VersionKeyPath(const TLIBATTR& attributes)
{
    wchar_t libId[39] = {};
    StringFromGUID2(attributes.guid, libId, 39);
    std::wstring path;
    Vantor::FormatWide(path, L"TypeLib\\%ls\\%x.%x", libId, attributes.wMajorVerNum, attributes.wMinorVerNum);
    return path;
}

// The library file carries its own locale (US English), and RegisterTypeLib files the path
// under that locale. The type-library marshaler looks libraries up with LCID 0, and a lookup
// falls back from a locale to LCID 0, never the other way; so the path moves to LCID 0, where
// a library built without a locale is registered, and lookups under 0 and 1033 both find it.
HRESULT MoveRegistrationToLcidZero(const TLIBATTR& attributes, const std::wstring& path)
{
    if (attributes.lcid == 0)
        return S_OK;
    const wchar_t* const platform = attributes.syskind == SYS_WIN64 ? L"win64" : L"win32";
    Vantor::UniqueRegKey versionKey;
    LSTATUS status = RegOpenKeyExW(HKEY_CLASSES_ROOT, VersionKeyPath(attributes).c_str(), 0,
                                   KEY_READ | KEY_WRITE | DELETE, versionKey.put());
    if (status == ERROR_SUCCESS)
        status = RegSetKeyValueW(versionKey.get(), (std::wstring(L"0\\") + platform).c_str(), nullptr, REG_SZ,
                                 path.c_str(), static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
    std::wstring lcid;
    if (status == ERROR_SUCCESS && Vantor::FormatWide(lcid, L"%lx", attributes.lcid))
        status = RegDeleteTreeW(versionKey.get(), lcid.c_str());
    return HRESULT_FROM_WIN32(status);
}

// The library's attributes, copied out of the library.
HRESULT LibraryAttributes(ITypeLib* library, TLIBATTR& out)
{
    TLIBATTR* attributes = nullptr;
    const HRESULT hr = library->GetLibAttr(&attributes);
    if (FAILED(hr))
        return hr;
    out = *attributes;
    library->ReleaseTLibAttr(attributes);
    return S_OK;
}

}  // namespace

HRESULT LoadServerTypeLib(HMODULE module, ITypeLib** library, std::wstring& loadedFrom)
{
    *library = nullptr;
    std::wstring path;
    HRESULT hr = GetModulePath(module, path);
    if (FAILED(hr))
        return hr;
    hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, library);
    if (FAILED(hr)) {
        path = WithTlbExtension(path);
        hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, library);
    }
    if (SUCCEEDED(hr))
        loadedFrom = path;
    return hr;
}

HRESULT RegisterServerTypeLib(HMODULE module)
{
    ITypeLibPtr library;
    std::wstring path;
    HRESULT hr = LoadServerTypeLib(module, &library, path);
    if (FAILED(hr))
        return hr;
    TLIBATTR attributes{};
    hr = LibraryAttributes(library, attributes);
    if (FAILED(hr))
        return hr;
    std::wstring helpFolder = FolderOf(path);
    hr = RegisterTypeLib(library, &path[0], &helpFolder[0]);
    if (FAILED(hr))
        return hr;
    return MoveRegistrationToLcidZero(attributes, path);
}

HRESULT UnregisterServerTypeLib(HMODULE module)
{
    ITypeLibPtr library;
    std::wstring path;
    HRESULT hr = LoadServerTypeLib(module, &library, path);
    if (FAILED(hr))
        return hr;
    TLIBATTR attributes{};
    hr = LibraryAttributes(library, attributes);
    if (FAILED(hr))
        return hr;
    // Registration lives under LCID 0 (see MoveRegistrationToLcidZero).
    return UnRegisterTypeLib(attributes.guid, attributes.wMajorVerNum, attributes.wMinorVerNum, 0,
                             attributes.syskind);
}
