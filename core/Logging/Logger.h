#pragma once

#include <windows.h>

#include <cstdarg>
#include <string>

#include "LoggingHandler.h"

namespace Vantor {

// The process-wide slot of the one registered report handler. The slot takes no lock: it
// changes only while the logger host is built and during exit processing.
class CLogger {
public:
    static DWORD RegisterHandler(ILoggingHandler* handler);
    static DWORD UnregisterHandler(ILoggingHandler* handler);
    static DWORD Report(int type, const wchar_t* file, const wchar_t* function, int line, const wchar_t* format, ...);
    static DWORD ReportV(int type, const wchar_t* file, const wchar_t* function, int line, const wchar_t* format,
                         va_list args);

    // The handler in the slot, or null.
    static ILoggingHandler* RegisteredHandler();
};

// The system's message text for a Win32 error number; empty when there is none.
std::wstring GetSystemErrorText(DWORD error);

}  // namespace Vantor
