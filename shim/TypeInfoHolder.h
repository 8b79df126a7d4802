#pragma once

#include <windows.h>
#include "ComPtrs.h"
#include <oaidl.h>

// The type information of one dual interface of Pexlo's type library, loaded on first use
// (registered library first, else the library in Pexlo's own file) and kept. Callers are handed
// the dispatch description; names are mapped and calls made through the interface (vtable)
// description, so every call lands in the slot the type library gives it.
class CTypeInfoHolder {
public:
    explicit CTypeInfoHolder(const IID& iid) noexcept : m_iid(iid) {}

    // The interface's dispatch description, with a reference for the caller.
    HRESULT GetTypeInfo(ITypeInfo** info) noexcept;
    HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, DISPID* ids) noexcept;
    // Calls a member of `instance` (a pointer to the interface) through the type information.
    HRESULT Invoke(void* instance, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT* argumentError) noexcept;

private:
    HRESULT EnsureLoaded() noexcept;

    const IID& m_iid;
    ITypeInfoPtr m_dispatchInfo;
    ITypeInfoPtr m_interfaceInfo;
};
