#pragma once

#include <windows.h>
#include <comdef.h>

#include <vector>

// Calls a method of the user interface's callback object by name: GetIDsOfNames with the one
// name (LOCALE_USER_DEFAULT), then Invoke as DISPATCH_METHOD with positional arguments only,
// no result and no exception information. `arguments` are in the order of the method's
// parameters. The lookup's or the call's HRESULT; E_POINTER without a callback object.
HRESULT CallCallbackByName(IDispatch* callback, const wchar_t* name, const std::vector<_variant_t>& arguments);

// The same for one of the object's tasks: an answer other than S_OK is logged at severity 4 as
// "<function> Error invoking \"<name>\" (0x%08X)", the function qualified by its class.
HRESULT NotifyCallback(IDispatch* callback, const wchar_t* function, const wchar_t* name,
                       const std::vector<_variant_t>& arguments);
