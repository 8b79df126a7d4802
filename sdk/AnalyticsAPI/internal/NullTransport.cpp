/*
 * Named NULL-Pattern v1, it is always available and reports every record as sent without passing
 * it on.
 */
#include "AnalyticsAPI/internal/NullTransport.h"

namespace Halden::Analytics::internal {

CNullTransport::CNullTransport() : CBaseTransport(L"NULL-Pattern", 1)
{
}

bool CNullTransport::IsAvailable()
{
    return true;
}

bool CNullTransport::Send(const Dimensions&)
{
    return true;
}

void CNullTransport::Disconnect()
{
}

}  // namespace Halden::Analytics::internal
