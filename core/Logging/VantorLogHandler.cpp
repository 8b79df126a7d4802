/*
 * Forwards the core library's reports to the host's logger when a host exists, and unregisters the
 * routing handler when the single static instance is destroyed.
 */
#include "VantorLogHandler.h"

#include "Logger.h"
#include "LoggingHost.h"

namespace ETWLogging {

int CVantorLogHandler::Log(int type, const wchar_t* file, const wchar_t* function, int line, const wchar_t* text)
{
    CLoggingHost* host = PeekLoggingHost();
    if (host == nullptr)
        return 0;
    // Type 0 or 1 becomes Normal (1), 2 becomes Error (4), and any other type becomes Warning (2).
    const ULONG severity = (type == 0 || type == 1) ? 1 : type == 2 ? 4 : 2;
    host->WriteText(file, function, line, severity, text);
    return 0;
}

CVantorLogHandler::~CVantorLogHandler()
{
    CLoggingHost* host = PeekLoggingHost();
    Vantor::ILoggingHandler* kept = host ? host->TakeHandler() : nullptr;
    Vantor::CLogger::UnregisterHandler(kept);
}

CVantorLogHandler* GetVantorLogHandler()
{
    static CVantorLogHandler handler;
    return &handler;
}

}  // namespace ETWLogging
