/*
 * Sends a report to the debugger output as one formatted line tagged with its type.
 */
#include "DefaultLoggingHandler.h"

#include <windows.h>

#include "WideFormat.h"

namespace Vantor {

int CDefaultLoggingHandler::Log(int type, const wchar_t* file, const wchar_t* function, int line, const wchar_t* text)
{
    // Type 0 is never written.
    if (type == 0)
        return 0;
    // Type 1 is tagged INFO and type 2 ERROR; any other nonzero type is tagged UNKNOWN.
    const wchar_t* format = type == 1   ? L"%s(%d): [INFO]: [%s]: %s\n"
                            : type == 2 ? L"%s(%d): [ERROR]: [%s]: %s\n"
                                        : L"%s(%d): [UNKNOWN]: [%s]: %s\n";
    std::wstring message;
    // A report that fails to format is dropped silently; the method returns 0 in every case.
    if (!FormatWide(message, format, file, line, function, text))
        return 0;
    OutputDebugStringW(message.c_str());
    return 0;
}

}  // namespace Vantor
