#pragma once

#include <windows.h>

#include <cstdarg>
#include <type_traits>

class CLoggingHost;

// Records the logger parameters; call before the first log call of the process. The strings
// are copied. A null module stands for the module that holds this library.
void SetLoggingParams(const wchar_t* etwAppName, const wchar_t* appName, HMODULE module, const wchar_t* suffix,
                      int mode);

// The module that holds this library.
HMODULE GetCurrentModuleHandle();

// The process-wide logger host, built on first use; null when it could not be allocated or
// once process exit has begun.
CLoggingHost* GetLogger();

// True only when a logger exists and accepts the severity.
bool IsLogLevelEnabled(ULONG severity);

DWORD LogMessageV(ULONG severity, const wchar_t* file, const wchar_t* function, int line, const wchar_t* format,
                  va_list args);
DWORD LogMessageVa(ULONG severity, const wchar_t* file, const wchar_t* function, int line, const wchar_t* format,
                   ...);

// The log call: severity, source file name without extension, function qualified by its
// class, line, wide printf-style format (%s is a wide string) and its arguments.
template <typename... Args>
DWORD LogMessage(ULONG severity, const wchar_t* file, const wchar_t* function, int line, const wchar_t* format,
                 Args... args)
{
    static_assert((std::is_scalar_v<Args> && ...), "pass printf-style arguments (numbers, pointers, .c_str())");
    return LogMessageVa(severity, file, function, line, format, args...);
}

// Tests the severity first, so that nothing is formatted for a message that would be dropped.
#define VLOG(severity, file, function, ...)                                          \
    do {                                                                             \
        if (::IsLogLevelEnabled(severity))                                           \
            ::LogMessage((severity), (file), (function), __LINE__, __VA_ARGS__);     \
    } while (0)
