/*
 * Stores the name and version given at construction; neither changes afterwards, and GetName
 * returns a copy of the name.
 */
#include "AnalyticsAPI/internal/BaseTransport.h"

#include <utility>

namespace Halden::Analytics::internal {

CBaseTransport::CBaseTransport(std::wstring name, int version) : m_name(std::move(name)), m_version(version)
{
}

CBaseTransport::~CBaseTransport() = default;

std::wstring CBaseTransport::GetName()
{
    return m_name;
}

int CBaseTransport::GetVersion()
{
    return m_version;
}

}  // namespace Halden::Analytics::internal
