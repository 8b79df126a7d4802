#pragma once

#include <windows.h>
#include <oaidl.h>

// How callers judge a call into the configuration store. Many calls fill a 32-bit status beside
// their HRESULT; any of its low 17 bits set means the call failed.
namespace StoreStatus {

constexpr long kFailureMask = 0x1FFFF;

// The status a VARIANT out-parameter carries: its integer value. One that holds no integer
// counts as a failed status.
long FromVariant(const VARIANT& status);

// Writes, administrator reads and most calls with a status: failed unless the HRESULT is S_OK
// and the status is clean.
bool CallFailed(HRESULT hr, long status);
bool CallFailed(HRESULT hr, const VARIANT& status);

// Reads of user settings, which have no status: failed when the HRESULT is a failure.
bool ReadFailed(HRESULT hr);

}  // namespace StoreStatus
