#pragma once

#include <windows.h>
#include <comdef.h>

#include <vector>

// Calls a method of the user interface's callback object by name: GetIDsOfNames with the one
// name (LOCALE_USER_DEFAULT), then Invoke as DISPATCH_METHOD with positional arguments only,
// no result and no exception information. `arguments` are in the order of the method's
// parameters. The lookup's or the call's HRESULT; E_POINTER without a callback object.
HRESULT CallCallbackByName(IDispatch* callback, const wchar_t* name, const std::vector<_variant_t>& arguments);
