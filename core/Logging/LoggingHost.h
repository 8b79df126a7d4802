#pragma once

#include <windows.h>

#include <cstdarg>

#include "LoggingIf.h"

namespace Vantor {
class ILoggingHandler;
}

// Holds the process's one logger and writes every log call to it.
class CLoggingHost {
public:
    void Initialize(const wchar_t* etwAppName, const wchar_t* appName, HMODULE module, const wchar_t* suffix, int mode);
    DWORD Write(ULONG severity, const wchar_t* file, const wchar_t* function, int line, const wchar_t* format,
                va_list args);
    DWORD WriteFormatted(ULONG severity, const wchar_t* file, const wchar_t* function, int line, const wchar_t* format,
                         va_list args);
    DWORD WriteText(const wchar_t* file, const wchar_t* function, int line, ULONG severity, const wchar_t* text);

    ETWLogging::CLoggingIf* Logger() const { return m_logger; }

    // Hands the kept routing handler over (the host keeps none afterwards).
    Vantor::ILoggingHandler* TakeHandler();

    // Replaces the default log builder for the host that is built next; not owned.
    static void SetBuilderForTesting(ETWLogging::CLogBuilderIf* builder);

    ~CLoggingHost();

private:
    DWORD WriteFinished(ULONG severity, const wchar_t* file, const wchar_t* function, int line, const wchar_t* text);

    ETWLogging::CLoggingIf* m_logger = nullptr;
    Vantor::ILoggingHandler* m_handler = nullptr;
};

// The host if one is published, without building one.
CLoggingHost* PeekLoggingHost();
