#pragma once

#include <windows.h>

#include <memory>

#include "AnalyticsAPI/internal/BaseTransport.h"
#include "AnalyticsAPI/internal/Formatter.h"

namespace Halden::Analytics::internal {

// Delivers records as JSON text to the suite's analytics sink, a COM class created for
// every check and every send, each time inside its own apartment scope.
class CLegacyTransport : public CBaseTransport {
public:
    // A null class identifier keeps the sink's default one.
    explicit CLegacyTransport(const CLSID& sinkClass);
    ~CLegacyTransport() override;

    // Whether the sink can be created now.
    bool IsAvailable() override;
    // True when the sink took the record.
    bool Send(const Dimensions& dimensions) override;
    void Disconnect() override;

private:
    bool Deliver(const Dimensions& dimensions);

    CLSID m_sinkClass;
    std::unique_ptr<IFormatter> m_formatter;
};

}  // namespace Halden::Analytics::internal
