#pragma once

#include <windows.h>
#include <comdef.h>
#include <oaidl.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace Standins {

// A script's result or callback object: an automation object that keeps whatever is put on it
// and records every lookup, put and method call, so tests see exactly what a server did.
//
// - Names match exactly and case-sensitively; DISPIDs are handed out from 1000 in order of first
//   lookup. In restricted mode only the listed names exist (DISP_E_UNKNOWNNAME otherwise).
// - PUT and PUTREF need exactly one argument, named DISPID_PROPERTYPUT (else
//   DISP_E_BADPARAMCOUNT); the value is kept with VariantCopy. RefusePutRef makes PUTREF answer
//   DISP_E_MEMBERNOTFOUND.
// - GET answers the kept value, or DISP_E_MEMBERNOTFOUND.
// - METHOD records its arguments in parameter order and the calling thread, and signals the
//   name's event.
// - QueryInterface answers IUnknown and IDispatch only (no free-threaded marshaler, so calls
//   from other apartments arrive through a proxy on the owner's thread); no type information.
class ResultBag final : public IDispatch {
public:
    struct Lookup {
        std::wstring name;
        LCID lcid;
    };
    struct Put {
        std::wstring name;
        WORD flags;  // DISPATCH_PROPERTYPUT or DISPATCH_PROPERTYPUTREF
        VARTYPE vt;
        bool accepted;
    };
    struct Call {
        std::wstring name;
        std::vector<_variant_t> arguments;  // parameter order
        DWORD threadId;
    };

    // A new bag with one reference for the caller.
    static ResultBag* Create();
    // A new bag that knows only `names`.
    static ResultBag* CreateRestricted(const std::vector<std::wstring>& names);

    void SetRefusePutRef(bool refuse);
    // Presets a value, as if it had been put (not journaled).
    void Set(const std::wstring& name, const VARIANT& value);

    bool Has(const std::wstring& name) const;
    // The kept value (VT_EMPTY when none).
    _variant_t Value(const std::wstring& name) const;
    std::vector<Lookup> Lookups() const;
    std::vector<Put> Puts() const;
    std::vector<Call> Calls() const;
    size_t CallCount(const std::wstring& name) const;
    // Signalled (manual reset) on every call of the method `name`.
    HANDLE CallEvent(const std::wstring& name);
    void ClearJournal();
    // The current reference count.
    ULONG RefCount() const { return static_cast<ULONG>(m_refCount); }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
    STDMETHODIMP Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* exception, UINT* argumentError) override;

private:
    ResultBag() = default;
    ~ResultBag();

    bool NameOf(DISPID id, std::wstring& name) const;
    HRESULT PutValue(const std::wstring& name, WORD flags, const DISPPARAMS& params);
    HRESULT GetValue(const std::wstring& name, VARIANT* result) const;
    HRESULT RecordCall(const std::wstring& name, const DISPPARAMS& params);

    volatile LONG m_refCount = 1;
    mutable std::mutex m_mutex;
    bool m_restricted = false;
    bool m_refusePutRef = false;
    std::vector<std::wstring> m_names;  // index i has DISPID 1000 + i
    std::map<std::wstring, _variant_t> m_values;
    std::map<std::wstring, HANDLE> m_events;
    std::vector<Lookup> m_lookups;
    std::vector<Put> m_puts;
    std::vector<Call> m_calls;
};

}  // namespace Standins
