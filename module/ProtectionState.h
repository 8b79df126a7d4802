#pragma once

#include <windows.h>
#include <oaidl.h>

#include <string>

#include "ParentalControlFactory.h"

namespace Halden {

// Asks the parental-control object, in a single-threaded apartment entered for this one query
// on the calling thread, whether protection is configured and whether any Windows user is
// protected. True with "on" or "off" in `state`; false, with the reason logged, when the
// question could not be asked or answered. A user list of the wrong shape throws _com_error
// (E_INVALIDARG). Everything made for the query, the apartment last, is released before it
// returns or throws.
bool QueryProtectionState(ParentalControlFactory& factory, std::wstring& state);

// "on" when any element of the one-dimensional list of VARIANTs reads as true, else "off".
// Throws _com_error when the list's bounds or an element cannot be read.
std::wstring getProtectionState(SAFEARRAY* list);

}  // namespace Halden
