#pragma once

#include <memory>

#include "AnalyticsAPI/internal/Dimensions.h"
#include "AnalyticsAPI/internal/Transport.h"

namespace Halden::Analytics::internal {

// Sends one record: chooses a transport (the first available of the process's list, else a
// null transport), adds the caller and transport properties, and hands the record over.
class CSDKConnector {
public:
    CSDKConnector();
    virtual ~CSDKConnector();
    CSDKConnector(const CSDKConnector&) = delete;
    CSDKConnector& operator=(const CSDKConnector&) = delete;

    // Chooses a transport; always true.
    virtual bool Connect();
    // Adds "__caller.name" and "__transport.name" to the record and sends it; false without
    // a transport or when the transport did not deliver.
    virtual bool Send(Dimensions& dimensions);
    virtual void Disconnect();
    virtual std::shared_ptr<ITransport> FindTransport();

private:
    std::shared_ptr<ITransport> m_transport;
};

}  // namespace Halden::Analytics::internal
