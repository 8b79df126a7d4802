#include "TypeLibrary.h"

#include "ComPtrs.h"

#include "ModulePath.h"

namespace {

std::wstring WithTlbExtension(const std::wstring& path)
{
    const size_t dot = path.find_last_of(L'.');
    const size_t separator = path.find_last_of(L"\\/");
    const bool hasExtension = dot != std::wstring::npos && (separator == std::wstring::npos || dot > separator);
    return (hasExtension ? path.substr(0, dot) : path) + L".tlb";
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
    std::wstring helpFolder = FolderOf(path);
    return RegisterTypeLib(library, &path[0], &helpFolder[0]);
}

HRESULT UnregisterServerTypeLib(HMODULE module)
{
    ITypeLibPtr library;
    std::wstring path;
    HRESULT hr = LoadServerTypeLib(module, &library, path);
    if (FAILED(hr))
        return hr;
    TLIBATTR* attributes = nullptr;
    hr = library->GetLibAttr(&attributes);
    if (FAILED(hr))
        return hr;
    const TLIBATTR copy = *attributes;
    library->ReleaseTLibAttr(attributes);
    return UnRegisterTypeLib(copy.guid, copy.wMajorVerNum, copy.wMinorVerNum, copy.lcid, copy.syskind);
}
