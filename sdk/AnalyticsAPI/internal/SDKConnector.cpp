#include "AnalyticsAPI/internal/SDKConnector.h"

#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "AnalyticsAPI/internal/LegacyTransport.h"
#include "AnalyticsAPI/internal/NullTransport.h"
#include "CommonReplacements.h"

namespace Halden::Analytics::internal {

namespace {

// The transports in the order they are tried, shared by every event and thread; the null
// class identifier gives the sink's default one.
const std::vector<std::shared_ptr<ITransport>> g_transports = {
    std::make_shared<CLegacyTransport>(CLSID{}),
    std::make_shared<CNullTransport>(),
};

// Serialises the choice of a transport (and so the availability checks) process-wide.
std::mutex& TransportLock()
{
    static std::mutex lock;
    return lock;
}

// The host program's full path, every backslash doubled.
std::wstring CallerName()
{
    std::wstring path = L"$(App.Path)";
    Vantor::CommonReplacements(nullptr, nullptr).Replace(path);
    std::wstring doubled;
    doubled.reserve(path.size() * 2);
    for (wchar_t unit : path) {
        doubled += unit;
        if (unit == L'\\')
            doubled += L'\\';
    }
    return doubled;
}

}  // namespace

CSDKConnector::CSDKConnector() = default;

CSDKConnector::~CSDKConnector() = default;

bool CSDKConnector::Connect()
{
    m_transport.reset();
    m_transport = FindTransport();
    return m_transport != nullptr;
}

bool CSDKConnector::Send(Dimensions& dimensions)
{
    if (m_transport == nullptr)
        return false;
    dimensions[L"__caller.name"] = CallerName();
    dimensions[L"__transport.name"] = m_transport->GetName() + L" v" + std::to_wstring(m_transport->GetVersion());
    return m_transport->Send(dimensions);
}

void CSDKConnector::Disconnect()
{
    if (m_transport != nullptr)
        m_transport->Disconnect();
    m_transport.reset();
}

std::shared_ptr<ITransport> CSDKConnector::FindTransport()
{
    const std::lock_guard<std::mutex> guard(TransportLock());
    for (const std::shared_ptr<ITransport>& transport : g_transports) {
        if (transport->IsAvailable())
            return transport;
        transport->Disconnect();
    }
    return std::make_shared<CNullTransport>();
}

}  // namespace Halden::Analytics::internal
