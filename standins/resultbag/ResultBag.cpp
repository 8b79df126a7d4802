/*
 * Implements an automation object that tests hand to a server and inspect afterwards.
 * GetIDsOfNames assigns DISPIDs to names, and Invoke maps a DISPID back to its name. Invoke then
 * routes a put to PutValue, a method call to RecordCall and a get to GetValue, and each of these
 * appends to the lookup, put or call journal. The accessors copy those journals out under the same
 * mutex. Values put by callers or preset with Set share one map keyed by name. Per-name
 * manual-reset events, created on demand by CallEvent or RecordCall, let a test wait for a call.
 * The object deletes itself when its reference count reaches zero.
 */
#include "ResultBag.h"

#include <algorithm>

namespace Standins {

namespace {

// DISPID of m_names[0]; the name at index i gets 1000 + i, so the third name ever added gets 1002.
constexpr DISPID kFirstDispId = 1000;

}  // namespace

ResultBag* ResultBag::Create()
{
    // The count starts at 1, so the caller owns one reference and must end it with Release. The
    // destructor is private, so delete is not available.
    return new ResultBag();
}

ResultBag* ResultBag::CreateRestricted(const std::vector<std::wstring>& names)
{
    ResultBag* bag = new ResultBag();
    bag->m_restricted = true;
    // Listed names keep their order, so the first gets 1000. For a duplicate, lookups find the
    // first copy, so the later index is never handed out.
    bag->m_names = names;
    return bag;
}

ResultBag::~ResultBag()
{
    // Handles that CallEvent returned become invalid here, at the final Release.
    for (auto& entry : m_events)
        CloseHandle(entry.second);
}

void ResultBag::SetRefusePutRef(bool refuse)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_refusePutRef = refuse;
}

void ResultBag::Set(const std::wstring& name, const VARIANT& value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Replaces any earlier value and is not added to m_puts.
    m_values[name] = _variant_t(value);
}

bool ResultBag::Has(const std::wstring& name) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_values.count(name) != 0;
}

_variant_t ResultBag::Value(const std::wstring& name) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_values.find(name);
    // A missing name gives VT_EMPTY. The caller receives its own _variant_t, not a reference into
    // the map.
    return found == m_values.end() ? _variant_t() : found->second;
}

std::vector<ResultBag::Lookup> ResultBag::Lookups() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lookups;
}

std::vector<ResultBag::Put> ResultBag::Puts() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_puts;
}

std::vector<ResultBag::Call> ResultBag::Calls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

size_t ResultBag::CallCount(const std::wstring& name) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<size_t>(
        std::count_if(m_calls.begin(), m_calls.end(), [&](const Call& call) { return call.name == name; }));
}

HANDLE ResultBag::CallEvent(const std::wstring& name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // operator[] inserts a null handle for a new name, so the first request creates the event.
    // Later requests, and RecordCall, get that same handle. Being manual reset, it stays signalled
    // after the first call until someone resets it, so a test waiting for a second call must
    // ResetEvent first.
    HANDLE& event = m_events[name];
    if (!event)
        event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

void ResultBag::ClearJournal()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only the journals are cleared. Names keep their DISPIDs, values stay, and signalled events
    // stay signalled.
    m_lookups.clear();
    m_puts.clear();
    m_calls.clear();
}

STDMETHODIMP ResultBag::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // Interfaces derived from IDispatch are refused too; only the two exact IIDs pass.
    if (riid != IID_IUnknown && riid != IID_IDispatch)
        return E_NOINTERFACE;
    *ppv = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) ResultBag::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&m_refCount));
}

STDMETHODIMP_(ULONG) ResultBag::Release()
{
    const LONG count = InterlockedDecrement(&m_refCount);
    // The count comes from the local variable because the object may already be deleted.
    if (count == 0)
        delete this;
    return static_cast<ULONG>(count);
}

STDMETHODIMP ResultBag::GetTypeInfoCount(UINT* count)
{
    if (!count)
        return E_POINTER;
    *count = 0;
    return S_OK;
}

STDMETHODIMP ResultBag::GetTypeInfo(UINT, LCID, ITypeInfo** info)
{
    if (info)
        *info = nullptr;
    // Consistent with GetTypeInfoCount answering 0.
    return DISP_E_BADINDEX;
}

STDMETHODIMP ResultBag::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids)
{
    if (!names || !ids || count == 0)
        return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(m_mutex);
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
        const std::wstring name = names[i] ? names[i] : L"";
        // Every name is journaled, rejected ones and parameter names included, in the order given.
        m_lookups.push_back({name, lcid});
        auto found = std::find(m_names.begin(), m_names.end(), name);
        // Only names[0], the member name, may be added, and only when not restricted. Parameter
        // names are found only if they were once looked up as member names. For {"Done", "x"} on a
        // fresh bag, Done gets 1000, and x gets DISPID_UNKNOWN with DISP_E_UNKNOWNNAME.
        if (found == m_names.end() && !m_restricted && i == 0)
            found = m_names.insert(m_names.end(), name);
        if (found == m_names.end()) {
            ids[i] = DISPID_UNKNOWN;
            // Once any name fails, hr stays failed, but the ids of the other names are still
            // filled in.
            hr = DISP_E_UNKNOWNNAME;
        } else {
            ids[i] = kFirstDispId + static_cast<DISPID>(found - m_names.begin());
        }
    }
    return hr;
}

bool ResultBag::NameOf(DISPID id, std::wstring& name) const
{
    const DISPID index = id - kFirstDispId;
    // An id below 1000 gives a negative index, so both 999 and DISPID_UNKNOWN (-1) are rejected.
    if (index < 0 || index >= static_cast<DISPID>(m_names.size()))
        return false;
    name = m_names[static_cast<size_t>(index)];
    return true;
}

STDMETHODIMP ResultBag::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                               EXCEPINFO*, UINT*)
{
    // A null params block acts as a call with no arguments.
    static DISPPARAMS none{nullptr, nullptr, 0, 0};
    const DISPPARAMS& arguments = params ? *params : none;
    std::wstring name;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The lock is released before dispatching because PutValue, GetValue and RecordCall lock
        // the mutex themselves. std::mutex is not recursive.
        if (!NameOf(id, name))
            return DISP_E_MEMBERNOTFOUND;
    }
    // The order decides mixed flags: a put wins over a method call, and a method call wins over a
    // get. Callers that pass METHOD|PROPERTYGET therefore get a recorded call, not the kept value.
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF))
        return PutValue(name, flags, arguments);
    if (flags & DISPATCH_METHOD)
        return RecordCall(name, arguments);
    if (flags & DISPATCH_PROPERTYGET)
        return GetValue(name, result);
    return DISP_E_MEMBERNOTFOUND;
}

HRESULT ResultBag::PutValue(const std::wstring& name, WORD flags, const DISPPARAMS& params)
{
    // With both put bits set, the put is handled and journaled as PUTREF.
    const WORD kind = (flags & DISPATCH_PROPERTYPUTREF) ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT;
    std::lock_guard<std::mutex> lock(m_mutex);
    // A put of the wrong shape is still journaled, with VT_EMPTY and accepted false.
    if (params.cArgs != 1 || params.cNamedArgs != 1 || !params.rgdispidNamedArgs ||
        params.rgdispidNamedArgs[0] != DISPID_PROPERTYPUT) {
        m_puts.push_back({name, kind, VT_EMPTY, false});
        return DISP_E_BADPARAMCOUNT;
    }
    const VARIANT& value = params.rgvarg[0];
    // A refused PUTREF journals the value's type but keeps nothing.
    if (kind == DISPATCH_PROPERTYPUTREF && m_refusePutRef) {
        m_puts.push_back({name, kind, V_VT(&value), false});
        return DISP_E_MEMBERNOTFOUND;
    }
    _variant_t copy;
    // Copying into a temporary first means a failed copy leaves the earlier value in place. Unlike
    // RecordCall's VariantCopyInd, VariantCopy keeps a VT_BYREF value as the reference itself.
    const HRESULT hr = VariantCopy(&copy, const_cast<VARIANT*>(&value));
    m_puts.push_back({name, kind, V_VT(&value), SUCCEEDED(hr)});
    if (SUCCEEDED(hr))
        m_values[name] = copy;
    return hr;
}

HRESULT ResultBag::GetValue(const std::wstring& name, VARIANT* result) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_values.find(name);
    if (found == m_values.end())
        return DISP_E_MEMBERNOTFOUND;
    // With no result buffer, a known name still answers S_OK.
    if (!result)
        return S_OK;
    // VariantInit comes first because VariantCopy clears the destination before copying, and
    // *result may hold garbage.
    VariantInit(result);
    return VariantCopy(result, const_cast<_variant_t*>(&found->second));
}

HRESULT ResultBag::RecordCall(const std::wstring& name, const DISPPARAMS& params)
{
    Call call{name, {}, GetCurrentThreadId()};
    // rgvarg holds arguments last-first, so k counts back from the end. For Done(a, b), rgvarg is
    // {b, a}, and k = 1 takes rgvarg[1], which is a.
    for (UINT k = 1; k <= params.cArgs; ++k) {
        // References are followed: what they point at is gone once the call returns.
        _variant_t argument;
        VariantCopyInd(&argument, &params.rgvarg[params.cArgs - k]);
        call.arguments.push_back(argument);
    }
    // Arguments are copied before locking, so only the journal and event updates are serialized.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back(std::move(call));
    HANDLE& event = m_events[name];
    if (!event)
        event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The call is journaled before the event is set, so a waiter woken by it finds the call in
    // Calls().
    SetEvent(event);
    return S_OK;
}

}  // namespace Standins
