#pragma once

#include <windows.h>

#include <string>

#include "UniqueHandle.h"

// The machine-wide mutex by which every reader and writer of an activity database takes turns.
namespace GvcLogMutex {

// "Global\{BDFEC727-9C76-451c-B803-0C761C92F531}_" and the file-name part of the path (the
// text after its last backslash, the whole path when it has none).
std::wstring NameFor(const std::wstring& databasePath);

// Creates the mutex, not owned, with an access list that lets Everyone wait on and release it
// and gives Administrators and LocalSystem all access; opens it for waiting and releasing when
// it exists already and creating fails. Null, with the last error set, when both fail.
Vantor::UniqueKernelHandle CreateOrOpen(const std::wstring& name);

}  // namespace GvcLogMutex
