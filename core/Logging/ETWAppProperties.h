#pragma once

#include <windows.h>

#include <string>

namespace ETWLogging {
namespace internal {

// Where an application's event-trace provider identity comes from: scrambled values under
// HKLM\SOFTWARE\Brevant.logging\<application> (sub-keys "Controller", "Provider", "Session"),
// or built-in defaults for the default application "ZEV". The logger uses the provider GUID,
// the root key and the provider key path; the session, controller and trace file belong to
// components outside this system and are only kept.
class ETWAppProperties {
public:
    ETWAppProperties() = default;
    ETWAppProperties(const ETWAppProperties&) = default;
    ETWAppProperties& operator=(const ETWAppProperties&) = default;
    virtual ~ETWAppProperties() = default;

    // False on a second load, when ProgramData cannot be found, when the application key
    // lacks a required value, and for an application other than "ZEV" without a key.
    virtual bool Load(const wchar_t* appName);
    virtual DWORD GetProgramDataFolder(std::wstring& folder);
    virtual bool LoadFromRegistry(const std::wstring& programData, HKEY appKey);
    virtual bool LoadDefaults(const std::wstring& programData);
    virtual void GetEtlFileName(std::wstring& name) const;
    virtual void GetRootKeyPath(std::wstring& path) const;
    virtual void GetAppKeyPath(std::wstring& path, const wchar_t* subKey) const;

    std::wstring appName;
    std::wstring programData;
    GUID sessionGuid{};
    std::wstring sessionName;
    GUID providerGuid{};
    std::wstring ownerMutexName;
    std::wstring logPath;
    std::wstring tracePath;
    std::wstring traceFile;
    std::wstring controllerPath;
    HKEY rootKey = HKEY_LOCAL_MACHINE;
    std::wstring appKeyPath;
    std::wstring controllerKeyPath;
    std::wstring providerKeyPath;
    std::wstring settingsKeyPath;
};

}  // namespace internal
}  // namespace ETWLogging
