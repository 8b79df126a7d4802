#pragma once

#include "AnalyticsAPI/internal/BaseTransport.h"

namespace Halden::Analytics::internal {

// Takes every record and drops it: the transport of last resort when no sink is installed.
class CNullTransport : public CBaseTransport {
public:
    CNullTransport();

    bool IsAvailable() override;
    bool Send(const Dimensions& dimensions) override;
    void Disconnect() override;
};

}  // namespace Halden::Analytics::internal
