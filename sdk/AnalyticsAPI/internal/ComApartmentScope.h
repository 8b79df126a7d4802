#pragma once

#include <windows.h>

namespace Halden::Analytics::internal {

// Enters the multithreaded apartment for one scope and leaves it at the end when the entry
// succeeded. A thread already in a single-threaded apartment is refused (RPC_E_CHANGED_MODE)
// and keeps working in its own apartment, which it also keeps afterwards.
class CComApartmentScope {
public:
    CComApartmentScope();
    ~CComApartmentScope();
    CComApartmentScope(const CComApartmentScope&) = delete;
    CComApartmentScope& operator=(const CComApartmentScope&) = delete;

private:
    bool m_entered = false;
};

}  // namespace Halden::Analytics::internal
