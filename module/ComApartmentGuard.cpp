/*
 * Enters the calling thread's single-threaded apartment at most once per guard, and leaves it only
 * after a successful entry.
 */
#include "ComApartmentGuard.h"

#include <objbase.h>

namespace Halden {

void ComApartmentGuard::enter()
{
    if (entered)
        return;
    hr = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    entered = SUCCEEDED(hr);
}

void ComApartmentGuard::leave()
{
    if (!entered)
        return;
    entered = false;
    ::CoUninitialize();
    hr = S_OK;
}

}  // namespace Halden
