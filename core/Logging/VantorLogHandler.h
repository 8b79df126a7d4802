#pragma once

#include "LoggingHandler.h"

namespace ETWLogging {

// Routes the core library's own reports into the host's logger.
class CVantorLogHandler : public Vantor::ILoggingHandler {
public:
    int Log(int type, const wchar_t* file, const wchar_t* function, int line, const wchar_t* text) override;
    virtual ~CVantorLogHandler();
};

// The one routing handler, constructed on first use.
CVantorLogHandler* GetVantorLogHandler();

}  // namespace ETWLogging
