#pragma once

#include <string>

#include "AnalyticsAPI/internal/Dimensions.h"

namespace Halden::Analytics::internal {

// Where records go. The shared transports keep no state that changes after construction, so
// Send may run on several threads at once.
class ITransport {
public:
    virtual ~ITransport() = default;
    virtual bool IsAvailable() = 0;
    virtual bool Send(const Dimensions& dimensions) = 0;
    virtual void Disconnect() = 0;
    virtual std::wstring GetName() = 0;
    virtual int GetVersion() = 0;
};

}  // namespace Halden::Analytics::internal
