#include "TypeInfoHolder.h"

#include <string>

#include "ComBoundary.h"
#include "Logging.h"
#include "Pexlo.h"
#include "PexloIds.h"
#include "TypeLibrary.h"

HRESULT CTypeInfoHolder::EnsureLoaded() noexcept
{
    if (m_info)
        return S_OK;
    return CallAtComBoundary([&] {
        ITypeLibPtr library;
        HRESULT hr = LoadRegTypeLib(LIBID_BvPexloLib, PexloIds::kTypeLibMajor, PexloIds::kTypeLibMinor,
                                    PexloIds::kTypeLibLcid, &library);
        if (FAILED(hr)) {
            std::wstring path;
            hr = LoadServerTypeLib(GetCurrentModuleHandle(), &library, path);
        }
        if (FAILED(hr))
            return hr;
        return library->GetTypeInfoOfGuid(m_iid, &m_info);
    });
}

HRESULT CTypeInfoHolder::GetTypeInfo(ITypeInfo** info) noexcept
{
    *info = nullptr;
    const HRESULT hr = EnsureLoaded();
    if (FAILED(hr))
        return hr;
    *info = m_info;
    (*info)->AddRef();
    return S_OK;
}

HRESULT CTypeInfoHolder::GetIDsOfNames(LPOLESTR* names, UINT count, DISPID* ids) noexcept
{
    const HRESULT hr = EnsureLoaded();
    return FAILED(hr) ? hr : m_info->GetIDsOfNames(names, count, ids);
}

HRESULT CTypeInfoHolder::Invoke(void* instance, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                                EXCEPINFO* exception, UINT* argumentError) noexcept
{
    const HRESULT hr = EnsureLoaded();
    return FAILED(hr) ? hr : m_info->Invoke(instance, id, flags, params, result, exception, argumentError);
}
