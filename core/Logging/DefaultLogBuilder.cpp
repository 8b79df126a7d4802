#include "DefaultLogBuilder.h"

namespace ETWLogging {

bool CDefaultLogBuilder::Build(const wchar_t* appName, HMODULE module, const wchar_t* suffix, int mode,
                               CLoggingIf** logger, Vantor::CRegKey* key)
{
    return BuildEx(nullptr, appName, module, suffix, mode, logger, key);
}

bool CDefaultLogBuilder::BuildEx(const wchar_t*, const wchar_t*, HMODULE, const wchar_t*, int, CLoggingIf**,
                                 Vantor::CRegKey*)
{
    return false;
}

}  // namespace ETWLogging
