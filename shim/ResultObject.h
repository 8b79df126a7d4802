#pragma once

#include <windows.h>
#include "ComPtrs.h"

#include <vector>

// The caller's automation object a method reports on, by putting named properties on it.
//
// A name the object does not know is skipped silently, and the outcome of a put is ignored: a
// result object that knows only some of the names (the bus module's knows neither "successful"
// nor "errorMessage") simply receives those it knows.
class CResultObject {
public:
    CResultObject() noexcept = default;
    explicit CResultObject(IDispatch* dispatch) noexcept : m_dispatch(dispatch) {}

    // Takes the object from a method's result argument, holding a reference for the call.
    // E_INVALIDARG, and nothing taken, when the VARIANT holds no automation object: accepted
    // are VT_DISPATCH and VT_UNKNOWN (when it answers IDispatch), directly, by reference or
    // through a VT_VARIANT reference.
    static HRESULT FromVariant(const VARIANT& holder, CResultObject& result);

    // Puts one property. Objects, interfaces, arrays and references go as PUTREF first and as
    // PUT only if that fails; every other value as PUT.
    void Put(const wchar_t* name, const VARIANT& value) const;
    // Puts a list as VT_ARRAY|VT_VARIANT (a zero-based one-dimensional copy); an empty list
    // goes as VT_EMPTY. Throws _com_error when the array cannot be built.
    void PutList(const wchar_t* name, const std::vector<_variant_t>& items) const;
    // Puts a copy of a one-dimensional SAFEARRAY of VARIANTs; no array goes as VT_EMPTY.
    void PutArray(const wchar_t* name, SAFEARRAY* items) const;

    // Reads a property as a flag: the answer converted to VT_BOOL; an unknown name, a failed
    // call or an answer that does not convert reads as false.
    bool GetFlag(const wchar_t* name) const;

    IDispatch* Dispatch() const noexcept { return m_dispatch; }

private:
    bool DispIdOf(const wchar_t* name, DISPID& id) const;
    HRESULT Invoke(DISPID id, WORD flags, const VARIANT& value) const;

    IDispatchPtr m_dispatch;
};
