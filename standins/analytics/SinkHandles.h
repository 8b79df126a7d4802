#pragma once

#include <windows.h>

#include <memory>
#include <type_traits>

// Owners of the few handles the sink uses (its own, as stand-ins share no deliverable code).
namespace AnalyticsSinkStandIn {

struct HandleCloser {
    void operator()(HANDLE handle) const noexcept { CloseHandle(handle); }
};
struct KeyCloser {
    void operator()(HKEY key) const noexcept { RegCloseKey(key); }
};

using UniqueHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;
using UniqueKey = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

// A kernel handle, or null for the failure values of CreateFile (INVALID_HANDLE_VALUE) and
// the rest (null).
inline UniqueHandle OwnHandle(HANDLE handle)
{
    return UniqueHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

}  // namespace AnalyticsSinkStandIn
