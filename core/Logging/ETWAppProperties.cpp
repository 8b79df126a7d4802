/*
 * Fills the settings a traced application needs. Load fixes the application name, finds
 * ProgramData, and then tries to open the application's key under the root path. When the key
 * opens, LoadFromRegistry reads scrambled values from its Session, Provider and Controller
 * subkeys. When it cannot be opened, built-in defaults are used, but only for the default
 * application. Folder values are appended to ProgramData. Load works once per object, because a
 * set appName makes a second call fail.
 */
#include "ETWAppProperties.h"

#include <shlobj.h>
#include <wchar.h>

#include "CObfuscatedRegKey.h"
#include "StringHelpers.h"
#include "UniqueHandle.h"

namespace ETWLogging {
namespace internal {
namespace {

constexpr wchar_t kDefaultApp[] = L"ZEV";
constexpr wchar_t kRootKeyPath[] = L"SOFTWARE\\Brevant.logging";
constexpr wchar_t kEtlFileName[] = L"bvlogs.etl";
constexpr wchar_t kDefaultLogPath[] = L"\\Brevant\\BVLOGS";
constexpr wchar_t kDefaultTracePath[] = L"\\Brevant\\BVLOGS\\ETW";

// {491FB070-54CC-11E0-B8AF-0800200C9A66}
constexpr GUID kDefaultSessionGuid = {0x491FB070, 0x54CC, 0x11E0, {0xB8, 0xAF, 0x08, 0x00, 0x20, 0x0C, 0x9A, 0x66}};
// {E16CA450-55CC-11E0-B8AF-0800200C9A66}
constexpr GUID kDefaultProviderGuid = {0xE16CA450, 0x55CC, 0x11E0, {0xB8, 0xAF, 0x08, 0x00, 0x20, 0x0C, 0x9A, 0x66}};

}  // namespace

bool ETWAppProperties::Load(const wchar_t* name)
{
    // A name already set means the object is already loaded, so a second Load returns false
    // without changing anything.
    if (!appName.empty())
        return false;
    // A null and an empty name both become kDefaultApp.
    appName = (name == nullptr || name[0] == L'\0') ? kDefaultApp : name;
    // A ProgramData folder set in advance is kept; it is looked up only when empty.
    if (programData.empty() && GetProgramDataFolder(programData) != ERROR_SUCCESS)
        return false;
    std::wstring keyPath;
    // For the name "Tool" this gives kRootKeyPath followed by "\Tool".
    GetAppKeyPath(keyPath, nullptr);
    Vantor::CRegKey key;
    // Any failure to open the key, not only its absence, falls back to the defaults. Detach hands
    // the open handle to LoadFromRegistry.
    if (key.Open(rootKey, keyPath.c_str(), KEY_QUERY_VALUE) != ERROR_SUCCESS)
        return LoadDefaults(programData);
    return LoadFromRegistry(programData, key.Detach());
}

DWORD ETWAppProperties::GetProgramDataFolder(std::wstring& folder)
{
    Vantor::UniqueCoTaskMemString path;
    // KF_FLAG_CREATE makes the folder if it is missing; every failure is reported as
    // ERROR_INVALID_PARAMETER.
    if (FAILED(SHGetKnownFolderPath(FOLDERID_ProgramData, KF_FLAG_CREATE, nullptr, path.put())) || !path)
        return ERROR_INVALID_PARAMETER;
    folder = path.get();
    return ERROR_SUCCESS;
}

bool ETWAppProperties::LoadFromRegistry(const std::wstring& data, HKEY appKey)
{
    Vantor::CObfuscatedRegKey app;
    app.Attach(appKey);  // the key object closes it
    Vantor::CObfuscatedRegKey session, provider, controller;
    // All three subkeys must open; otherwise Load fails before any path field is set.
    if (session.Open(app.GetHandle(), L"Session", KEY_QUERY_VALUE) != ERROR_SUCCESS ||
        provider.Open(app.GetHandle(), L"Provider", KEY_QUERY_VALUE) != ERROR_SUCCESS ||
        controller.Open(app.GetHandle(), L"Controller", KEY_QUERY_VALUE) != ERROR_SUCCESS)
        return false;

    // The key paths are set before any value is read, so they stay filled even when a later read
    // makes Load return false.
    GetAppKeyPath(appKeyPath, nullptr);
    GetAppKeyPath(controllerKeyPath, L"Controller");
    GetAppKeyPath(providerKeyPath, L"Provider");
    settingsKeyPath = appKeyPath;

    std::wstring value;
    // A stored folder is appended to ProgramData as it is, so it needs a leading backslash like
    // the default. For example, "C:\ProgramData" plus "\Logs" gives "C:\ProgramData\Logs".
    logPath = data + (app.QueryStringValue(L"Log Path", value) == ERROR_SUCCESS ? value : kDefaultLogPath);
    tracePath = data + (app.QueryStringValue(L"ETL Path", value) == ERROR_SUCCESS ? value : kDefaultTracePath);
    std::wstring etlName;
    GetEtlFileName(etlName);
    traceFile = tracePath + L"\\" + etlName;

    // The reads stop at the first value that is missing, which makes Load false; fields read
    // before it keep their values.
    return controller.QueryStringValue(L"Controller Path", controllerPath) == ERROR_SUCCESS &&
           controller.QueryStringValue(L"Owner Mutex Name", ownerMutexName) == ERROR_SUCCESS &&
           session.QueryGUIDValue(L"Session ID Guid", sessionGuid) == ERROR_SUCCESS &&
           session.QueryStringValue(L"Session Name", sessionName) == ERROR_SUCCESS &&
           provider.QueryGUIDValue(L"Provider Guid", providerGuid) == ERROR_SUCCESS;
}

bool ETWAppProperties::LoadDefaults(const std::wstring& data)
{
    // The name is compared ignoring case, so any casing of kDefaultApp qualifies for the defaults.
    if (_wcsicmp(appName.c_str(), kDefaultApp) != 0)
        return false;  // an application without settings cannot be traced under its own name
    appKeyPath = L"SOFTWARE\\Brevant\\Logging";
    controllerKeyPath = appKeyPath + L"\\Controller";
    providerKeyPath = appKeyPath + L"\\Provider";
    settingsKeyPath = appKeyPath;
    logPath = data + kDefaultLogPath;
    tracePath = data + kDefaultTracePath;
    std::wstring etlName;
    GetEtlFileName(etlName);
    traceFile = tracePath + L"\\" + etlName;
    ownerMutexName = L"Global\\Brevant.{0696D115-BE52-46c3-BFEE-D73A305B6581}";
    sessionGuid = kDefaultSessionGuid;
    sessionName = L"Brevant.{E4367DA7-2B80-47f3-86D2-7626A18FC6F4}";
    providerGuid = kDefaultProviderGuid;
    // The defaults carry no controller path, so one left from earlier is cleared.
    controllerPath.clear();
    return true;
}

void ETWAppProperties::GetEtlFileName(std::wstring& name) const
{
    name = kEtlFileName;
}

void ETWAppProperties::GetRootKeyPath(std::wstring& path) const
{
    path = kRootKeyPath;
}

void ETWAppProperties::GetAppKeyPath(std::wstring& path, const wchar_t* subKey) const
{
    path = Vantor::FormatString(L"%ls\\%ls", kRootKeyPath, appName.c_str());
    // A null subKey gives the application key itself; otherwise the subkey is appended after a
    // backslash.
    if (subKey != nullptr)
        path += Vantor::FormatString(L"\\%ls", subKey);
}

}  // namespace internal
}  // namespace ETWLogging
