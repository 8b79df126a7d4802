#pragma once

#include "LoggingIf.h"

namespace ETWLogging {

// Chooses the host's logger: the file logger when the parameters ask for mode 1 or the
// machine-wide switch HKLM\SOFTWARE\Brevant\Logging "Logging Mechanism" (a scrambled DWORD)
// is 1; the event-trace logger otherwise, also when the switch cannot be read.
class CDefaultLogBuilder final : public CLogBuilderIf_ex {
public:
    bool Build(const wchar_t* appName, HMODULE module, const wchar_t* suffix, int mode, CLoggingIf** logger,
               Vantor::CRegKey* key) override;
    bool BuildEx(const wchar_t* etwAppName, const wchar_t* appName, HMODULE module, const wchar_t* suffix, int mode,
                 CLoggingIf** logger, Vantor::CRegKey* key) override;
};

// Create and initialise one logger into an empty out slot (its one reference passes to the
// caller). False, with nothing created, when the slot holds a logger already or a name or
// suffix is given but empty; false when the logger cannot be initialised.
bool CreateFileLogger(const wchar_t* etwAppName, const wchar_t* appName, HMODULE module, const wchar_t* suffix,
                      CLoggingIf** logger);
bool CreateETWLogger(const wchar_t* etwAppName, const wchar_t* appName, HMODULE module, const wchar_t* suffix,
                     CLoggingIf** logger);

}  // namespace ETWLogging
