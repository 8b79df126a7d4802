/*
 * Chooses and creates a host's logger. BuildEx decides from the mode, a key the caller passes in,
 * or the machine-wide switch, then calls CreateFileLogger or CreateETWLogger. Both share the same
 * out-slot and name checks, initialise the new object, and hand it over with one reference added.
 */
#include "DefaultLogBuilder.h"

#include <memory>
#include <new>

#include "CETWLogging.h"
#include "CLogging.h"
#include "CObfuscatedRegKey.h"

namespace ETWLogging {
namespace {

constexpr wchar_t kSwitchKey[] = L"SOFTWARE\\Brevant\\Logging";
constexpr wchar_t kSwitchValue[] = L"Logging Mechanism";
constexpr DWORD kFileLogger = 1;

// A null name means "not given" and is allowed; only a given empty string blocks creation.
bool IsGivenButEmpty(const wchar_t* text)
{
    return text != nullptr && text[0] == L'\0';
}

bool MayCreate(const wchar_t* appName, const wchar_t* suffix, CLoggingIf** logger)
{
    // For example, appName L"" gives false, while appName nullptr passes as long as the slot is
    // empty.
    return logger != nullptr && *logger == nullptr && !IsGivenButEmpty(appName) && !IsGivenButEmpty(suffix);
}

}  // namespace

bool CDefaultLogBuilder::Build(const wchar_t* appName, HMODULE module, const wchar_t* suffix, int mode,
                               CLoggingIf** logger, Vantor::CRegKey* key)
{
    return BuildEx(nullptr, appName, module, suffix, mode, logger, key);
}

bool CDefaultLogBuilder::BuildEx(const wchar_t* etwAppName, const wchar_t* appName, HMODULE module,
                                 const wchar_t* suffix, int mode, CLoggingIf** logger, Vantor::CRegKey* key)
{
    DWORD choice = 0;
    // Mode 1 wins over any registry value; every other mode goes on to the registry.
    if (mode == 1) {
        choice = kFileLogger;
    } else if (key != nullptr) {
        // A value the caller's key cannot read leaves choice at 0, which selects the event-trace
        // logger.
        if (key->QueryDWORDValue(kSwitchValue, choice) != ERROR_SUCCESS)
            choice = 0;
    } else {
        Vantor::CObfuscatedRegKey switchKey;
        // When the switch key cannot be opened at all, the event-trace logger is built without
        // reading any value.
        if (switchKey.Open(HKEY_LOCAL_MACHINE, kSwitchKey, KEY_QUERY_VALUE) != ERROR_SUCCESS)
            return CreateETWLogger(etwAppName, appName, module, suffix, logger);
        if (switchKey.QueryDWORDValue(kSwitchValue, choice) != ERROR_SUCCESS)
            choice = 0;  // a plain DWORD is no record: the event-trace logger
    }
    // Any value other than 1, for example 0 or 2, selects the event-trace logger.
    if (choice == kFileLogger)
        return CreateFileLogger(etwAppName, appName, module, suffix, logger);
    return CreateETWLogger(etwAppName, appName, module, suffix, logger);
}

// The event-trace application name is not used by the file logger.
bool CreateFileLogger(const wchar_t*, const wchar_t* appName, HMODULE module, const wchar_t* suffix,
                      CLoggingIf** logger)
{
    if (!MayCreate(appName, suffix, logger))
        return false;
    // The nothrow new turns an allocation failure into false, and the unique_ptr deletes the
    // object when Init fails. CLogging's count starts at zero, so the AddRef after release leaves
    // exactly the caller's one reference.
    std::unique_ptr<CLogging> created(new (std::nothrow) CLogging);
    if (!created || created->Init(appName, module, suffix) != ERROR_SUCCESS)
        return false;
    *logger = created.release();
    (*logger)->AddRef();
    return true;
}

bool CreateETWLogger(const wchar_t* etwAppName, const wchar_t* appName, HMODULE module, const wchar_t* suffix,
                     CLoggingIf** logger)
{
    if (!MayCreate(appName, suffix, logger))
        return false;
    std::unique_ptr<CETWLogging> created(new (std::nothrow) CETWLogging);
    if (!created)
        return false;
    // InitEx is tried first; plain Init runs only if it fails, and creation fails only when both
    // fail.
    if (created->InitEx(etwAppName, appName, module, suffix, nullptr) != ERROR_SUCCESS &&
        created->Init(appName, module, suffix) != ERROR_SUCCESS)
        return false;
    *logger = created.release();
    (*logger)->AddRef();
    return true;
}

}  // namespace ETWLogging
