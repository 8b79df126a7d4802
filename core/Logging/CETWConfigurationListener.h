#pragma once

#include "ETWAppProperties.h"
#include "LoggingConfigListenerIf.h"

namespace ETWLogging {

// The event-trace logger's listener: a session's enable level becomes the threshold, then the
// plain DWORD overrides "Enable" and "Severity" apply from the provider key, the provider key
// + "\" + application, and the provider key + "\" + logger name, later keys winning.
class CETWConfigurationListener : public LoggingConfigListenerIf {
public:
    explicit CETWConfigurationListener(const internal::ETWAppProperties& properties);

    void Apply(ULONG enable, ULONG severity, ULONG flags) override;
    ~CETWConfigurationListener() override;
    bool Attach(CLoggingIf* logger) override;
    void GetProviderKey(HKEY& root, std::wstring& path) override;
    void ApplyFromRegistry(HKEY root, const std::wstring& keyPath) override;

private:
    internal::ETWAppProperties m_properties;
    CLoggingIf* m_logger = nullptr;  // not owned
};

}  // namespace ETWLogging
