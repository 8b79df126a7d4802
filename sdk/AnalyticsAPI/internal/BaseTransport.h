#pragma once

#include <string>

#include "AnalyticsAPI/internal/Transport.h"

namespace Halden::Analytics::internal {

// A transport's name and version; the rest is the concrete transport's.
class CBaseTransport : public ITransport {
public:
    CBaseTransport(std::wstring name, int version);
    ~CBaseTransport() override;

    std::wstring GetName() override;
    int GetVersion() override;

private:
    const std::wstring m_name;
    const int m_version;
};

}  // namespace Halden::Analytics::internal
