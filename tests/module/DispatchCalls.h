#pragma once

#include <windows.h>
#include <comdef.h>
#include <oaidl.h>

// Property calls through IDispatch, made the way the parental-control object makes them: the
// name resolved with GetIDsOfNames, then one argument named DISPID_PROPERTYPUT.
namespace ModuleTest {

// DISPID_UNKNOWN when the object does not know the name.
DISPID DispIdOf(IDispatch* object, const wchar_t* name);
HRESULT InvokePut(IDispatch* object, const wchar_t* name, WORD flags, const VARIANT& value);
// PUTREF first for arrays and objects, PUT when that is refused.
HRESULT PutAsPexloDoes(IDispatch* object, const wchar_t* name, const VARIANT& value);
HRESULT InvokeGet(IDispatch* object, const wchar_t* name, VARIANT* value);

}  // namespace ModuleTest
