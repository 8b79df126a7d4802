#pragma once

#include <windows.h>

namespace Halden {

// One single-threaded apartment entry of the current thread for one request: entered on
// demand, left on `leave` or at the end of the scope. An entry that answered S_FALSE (the
// thread was already in an STA) still counts and is left, as COM requires.
class ComApartmentGuard {
public:
    ComApartmentGuard() = default;
    ~ComApartmentGuard() { leave(); }
    ComApartmentGuard(const ComApartmentGuard&) = delete;
    ComApartmentGuard& operator=(const ComApartmentGuard&) = delete;

    void enter();
    void leave();

    HRESULT result() const { return hr; }
    bool isEntered() const { return entered; }

private:
    HRESULT hr = E_UNEXPECTED;
    bool entered = false;
};

}  // namespace Halden
