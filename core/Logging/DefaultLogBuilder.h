#pragma once

#include "LoggingIf.h"

namespace ETWLogging {

// Chooses the host's logger. Until a back end exists it has none to offer, so the front end
// runs without a logger.
class CDefaultLogBuilder final : public CLogBuilderIf_ex {
public:
    bool Build(const wchar_t* appName, HMODULE module, const wchar_t* suffix, int mode, CLoggingIf** logger,
               Vantor::CRegKey* key) override;
    bool BuildEx(const wchar_t* etwAppName, const wchar_t* appName, HMODULE module, const wchar_t* suffix, int mode,
                 CLoggingIf** logger, Vantor::CRegKey* key) override;
};

}  // namespace ETWLogging
