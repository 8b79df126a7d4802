#pragma once

#include <windows.h>

#include <string>

namespace ETWLogging {

class CLoggingIf;

// Applies the enabled flag and the severity threshold to a logger: when a trace session
// enables or disables it, and from registry overrides.
class LoggingConfigListenerIf {
public:
    virtual void Apply(ULONG enable, ULONG severity, ULONG flags) = 0;
    virtual ~LoggingConfigListenerIf() = default;
    // False when a logger is attached already or none is given.
    virtual bool Attach(CLoggingIf* logger) = 0;
    virtual void GetProviderKey(HKEY& root, std::wstring& path) = 0;
    virtual void ApplyFromRegistry(HKEY root, const std::wstring& keyPath) = 0;
};

}  // namespace ETWLogging
