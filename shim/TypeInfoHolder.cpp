/*
 * Loads and caches the type information of one dual interface. EnsureLoaded tries the registered
 * type library first and then the one in the current module's file, and it keeps the dispatch and
 * vtable descriptions together. Each of the three public calls loads first and returns the load
 * error if loading fails. GetTypeInfo hands out the dispatch half, while name mapping and
 * invocation go through the vtable half.
 */
#include "TypeInfoHolder.h"

#include <string>

#include "ComBoundary.h"
#include "Logging.h"
#include "Pexlo.h"
#include "PexloIds.h"
#include "TypeLibrary.h"

namespace {

// The vtable description of a dual interface, from its dispatch description.
HRESULT InterfaceHalf(ITypeInfo* dispatchInfo, ITypeInfo** interfaceInfo)
{
    HREFTYPE reference = 0;
    // On a dual dispinterface's type info, index -1 refers to its interface (vtable) half.
    const HRESULT hr = dispatchInfo->GetRefTypeOfImplType(static_cast<UINT>(-1), &reference);
    return FAILED(hr) ? hr : dispatchInfo->GetRefTypeInfo(reference, interfaceInfo);
}

}  // namespace

HRESULT CTypeInfoHolder::EnsureLoaded() noexcept
{
    if (m_interfaceInfo)
        return S_OK;
    return CallAtComBoundary([&] {
        ITypeLibPtr library;
        HRESULT hr = LoadRegTypeLib(LIBID_BvPexloLib, PexloIds::kTypeLibMajor, PexloIds::kTypeLibMinor,
                                    PexloIds::kTypeLibLcid, &library);
        if (FAILED(hr)) {
            std::wstring path;
            hr = LoadServerTypeLib(GetCurrentModuleHandle(), &library, path);
        }
        ITypeInfoPtr dispatchInfo, interfaceInfo;
        if (SUCCEEDED(hr))
            hr = library->GetTypeInfoOfGuid(m_iid, &dispatchInfo);
        if (SUCCEEDED(hr))
            hr = InterfaceHalf(dispatchInfo, &interfaceInfo);
        // Both members are set together, and only when every step succeeded, so a failed load is
        // retried on the next call.
        if (SUCCEEDED(hr)) {
            m_dispatchInfo = dispatchInfo;
            m_interfaceInfo = interfaceInfo;
        }
        return hr;
    });
}

HRESULT CTypeInfoHolder::GetTypeInfo(ITypeInfo** info) noexcept
{
    *info = nullptr;
    const HRESULT hr = EnsureLoaded();
    if (FAILED(hr))
        return hr;
    *info = m_dispatchInfo;
    (*info)->AddRef();
    return S_OK;
}

HRESULT CTypeInfoHolder::GetIDsOfNames(LPOLESTR* names, UINT count, DISPID* ids) noexcept
{
    const HRESULT hr = EnsureLoaded();
    return FAILED(hr) ? hr : m_interfaceInfo->GetIDsOfNames(names, count, ids);
}

HRESULT CTypeInfoHolder::Invoke(void* instance, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                                EXCEPINFO* exception, UINT* argumentError) noexcept
{
    const HRESULT hr = EnsureLoaded();
    return FAILED(hr) ? hr : m_interfaceInfo->Invoke(instance, id, flags, params, result, exception, argumentError);
}
