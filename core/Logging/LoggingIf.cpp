/*
 * Names the severities and gives the plain logger interface fixed-severity variadic writers, which
 * format into a stack buffer and pass the text to WriteEntry.
 */
#include "LoggingIf.h"

#include "WideFormat.h"

namespace ETWLogging {

const wchar_t* SeverityName(ULONG severity)
{
    // Severities 3 and 6 share the name "Information"; 0 and any number above 6 have no name and
    // give null.
    switch (severity) {
    case 1: return L"Normal";
    case 2: return L"Warning";
    case 3: return L"Information";
    case 4: return L"Error";
    case 5: return L"Critical";
    case 6: return L"Information";
    default: return nullptr;
    }
}

DWORD CLoggingIf::WriteFixed(ULONG severity, const wchar_t* file, const wchar_t* function, int line,
                             const wchar_t* format, va_list args)
{
    wchar_t buffer[kFixedWriteCapacity];
    // The buffer is on the stack, kFixedWriteCapacity characters long, and that length is passed
    // so formatting stays within it.
    Vantor::FormatWideTruncatedV(buffer, kFixedWriteCapacity, format, args);
    return WriteEntry(file, function, line, severity, buffer);
}

#define ETW_FIXED_WRITE(name, severity)                                                                  \
    DWORD CLoggingIf::name(const wchar_t* file, const wchar_t* function, int line, const wchar_t* format, ...) \
    {                                                                                                    \
        va_list args;                                                                                    \
        va_start(args, format);                                                                          \
        const DWORD result = WriteFixed(severity, file, function, line, format, args);                   \
        va_end(args);                                                                                    \
        return result;                                                                                   \
    }

// Each expansion defines one variadic writer with a fixed severity: Normal 1, Error 4, Warning 2,
// Critical 5, Information 3; severity 6 has a name but no writer.
ETW_FIXED_WRITE(LogNormal, 1)
ETW_FIXED_WRITE(LogError, 4)
ETW_FIXED_WRITE(LogWarning, 2)
ETW_FIXED_WRITE(LogCritical, 5)
ETW_FIXED_WRITE(LogInformation, 3)

#undef ETW_FIXED_WRITE

}  // namespace ETWLogging
