#pragma once

#include "LoggingHandler.h"

namespace Vantor {

// Writes reports to the debugger output; the fallback while nothing better is registered.
class CDefaultLoggingHandler final : public ILoggingHandler {
public:
    int Log(int type, const wchar_t* file, const wchar_t* function, int line, const wchar_t* text) override;
};

}  // namespace Vantor
