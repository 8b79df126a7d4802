#include "AnalyticsAPI/internal/ComApartmentScope.h"

#include <objbase.h>

namespace Halden::Analytics::internal {

CComApartmentScope::CComApartmentScope()
{
    // S_FALSE (already in the MTA) also counts and needs its CoUninitialize.
    m_entered = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
}

CComApartmentScope::~CComApartmentScope()
{
    if (m_entered)
        CoUninitialize();
}

}  // namespace Halden::Analytics::internal
