/*
 * Sets a logger's enable flag and severity threshold from a trace session's request and then from
 * registry values, with the last source read winning. Attach must come before Apply, which
 * otherwise does nothing; the root key and provider path come from the properties copied at
 * construction.
 */
#include "CETWConfigurationListener.h"

#include "CRegKey.h"
#include "LoggingIf.h"

namespace ETWLogging {

CETWConfigurationListener::CETWConfigurationListener(const internal::ETWAppProperties& properties)
    : m_properties(properties)
{
}

CETWConfigurationListener::~CETWConfigurationListener() = default;

void CETWConfigurationListener::Apply(ULONG enable, ULONG severity, ULONG)
{
    if (m_logger == nullptr)
        return;
    m_logger->SetEnabled(enable != 0);
    m_logger->SetSeverity(severity);
    // Three keys are read in turn, each overriding what the one before set; a missing key or value
    // leaves the earlier setting. The flags argument is not used.
    HKEY root = nullptr;
    std::wstring providerKey;
    GetProviderKey(root, providerKey);
    std::wstring loggerName;
    m_logger->GetLoggerName(loggerName);
    ApplyFromRegistry(root, providerKey);
    ApplyFromRegistry(root, providerKey + L"\\" + m_properties.appName);
    ApplyFromRegistry(root, providerKey + L"\\" + loggerName);
}

bool CETWConfigurationListener::Attach(CLoggingIf* logger)
{
    if (m_logger != nullptr || logger == nullptr)
        return false;
    m_logger = logger;
    return true;
}

void CETWConfigurationListener::GetProviderKey(HKEY& root, std::wstring& path)
{
    root = m_properties.rootKey;
    path = m_properties.providerKeyPath;
}

void CETWConfigurationListener::ApplyFromRegistry(HKEY root, const std::wstring& keyPath)
{
    Vantor::CRegKey key;
    if (key.Open(root, keyPath.c_str(), KEY_QUERY_VALUE) != ERROR_SUCCESS)
        return;
    DWORD value = 0;
    // A nonzero Enable turns logging on even after the session side has turned it off.
    if (key.QueryDWORDValue(L"Enable", value) == ERROR_SUCCESS)
        m_logger->SetEnabled(value != 0);
    if (key.QueryDWORDValue(L"Severity", value) == ERROR_SUCCESS)
        m_logger->SetSeverity(value);
}

}  // namespace ETWLogging
