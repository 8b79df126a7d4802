/*
 * Keeps the process-wide handler slot for the core library's own reports, formats each report and
 * hands it to the handler in the slot. Reporting while the slot is empty first installs the
 * built-in default handler, which a later registration may replace; any other handler stays until
 * it is unregistered by the same pointer.
 */
#include "Logger.h"

#include <cwchar>
#include <new>

#include "DefaultLoggingHandler.h"

namespace Vantor {
namespace {

constexpr wchar_t kSourceFile[] = L"Logging\\internal_logging";
constexpr wchar_t kRegisterFunction[] = L"Vantor::CLogger::RegisterHandler";
constexpr wchar_t kUnregisterFunction[] = L"Vantor::CLogger::UnregisterHandler";
constexpr wchar_t kMemoryFailure[] = L"General memory-allocation failure in Vantor logger.";

ILoggingHandler* g_handler = nullptr;
CDefaultLoggingHandler g_defaultHandler;

// Handlers print as the low 32 bits of their addresses.
unsigned int Low32(const ILoggingHandler* handler)
{
    return static_cast<unsigned int>(reinterpret_cast<uintptr_t>(handler));
}

}  // namespace

std::wstring GetSystemErrorText(DWORD error)
{
    wchar_t text[1024] = {};
    // Language 0 lets the system choose; a failed lookup gives an empty string rather than an
    // error text.
    if (FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                       ARRAYSIZE(text), nullptr) == 0)
        return {};
    return text;
}

ILoggingHandler* CLogger::RegisteredHandler()
{
    return g_handler;
}

DWORD CLogger::RegisterHandler(ILoggingHandler* handler)
{
    if (handler == nullptr) {
        // Report with an empty slot installs the default handler first, so rejecting a null
        // handler can itself fill the slot.
        Report(2, kSourceFile, kRegisterFunction, 62, L"%s: Cannot Register (NULL) handler",
               GetSystemErrorText(ERROR_INVALID_PARAMETER).c_str());
        return ERROR_INVALID_PARAMETER;
    }
    // Accepted when the slot is empty, already holds this handler (a repeated registration is
    // harmless) or holds only the default handler.
    if (g_handler == nullptr || g_handler == handler || g_handler == &g_defaultHandler) {
        g_handler = handler;
        return ERROR_SUCCESS;
    }
    Report(2, kSourceFile, kRegisterFunction, 72, L"%s: Registered Logging Handler 0x%08X cannot be replaced with 0x%08X",
           GetSystemErrorText(ERROR_INVALID_STATE).c_str(), Low32(g_handler), Low32(handler));
    return ERROR_INVALID_STATE;
}

DWORD CLogger::UnregisterHandler(ILoggingHandler* handler)
{
    if (handler == nullptr) {
        Report(2, kSourceFile, kUnregisterFunction, 97, L"%s: Cannot Unregister (NULL) handler",
               GetSystemErrorText(ERROR_INVALID_PARAMETER).c_str());
        return ERROR_INVALID_PARAMETER;
    }
    if (handler == g_handler) {
        g_handler = nullptr;
        return ERROR_SUCCESS;
    }
    const std::wstring text = GetSystemErrorText(ERROR_INVALID_STATE);
    // ReportV would install the default handler into an empty slot and keep it; putting the
    // requester in just for this report sends the report to it and leaves the slot empty again.
    if (g_handler == nullptr) {
        // Nobody else would hear of the failure: let the requester hear it.
        g_handler = handler;
        Report(2, kSourceFile, kUnregisterFunction, 107,
               L"%s: Request to Unregister Logging handler 0x%08X, but none are registered", text.c_str(),
               Low32(handler));
        g_handler = nullptr;
        return ERROR_INVALID_STATE;
    }
    ILoggingHandler* const registered = g_handler;
    const wchar_t* const format =
        L"%s: Failed to Unregister Logging handler (requested handler 0x%08X != registered handler 0x%08X)";
    // The mismatch is told to both: first the registered handler, then the requester through a
    // brief swap; the registered handler is restored before returning.
    Report(2, kSourceFile, kUnregisterFunction, 115, format, text.c_str(), Low32(handler), Low32(registered));
    g_handler = handler;
    Report(2, kSourceFile, kUnregisterFunction, 120, format, text.c_str(), Low32(handler), Low32(g_handler));
    g_handler = registered;
    return ERROR_INVALID_STATE;
}

DWORD CLogger::Report(int type, const wchar_t* file, const wchar_t* function, int line, const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    const DWORD result = ReportV(type, file, function, line, format, args);
    va_end(args);
    return result;
}

DWORD CLogger::ReportV(int type, const wchar_t* file, const wchar_t* function, int line, const wchar_t* format,
                       va_list args)
{
    if (g_handler == nullptr) {
        const DWORD registered = RegisterHandler(&g_defaultHandler);
        if (g_handler == nullptr)
            return registered;
    }
    // The arguments are walked twice, once to measure and once to print, so each pass gets its own
    // copy.
    va_list measure;
    va_copy(measure, args);
    // Length in characters without the terminator; a null format or a failed measurement gives -1.
    const int length = format ? _vscwprintf(format, measure) : -1;
    va_end(measure);
    wchar_t* text = length >= 0 ? new (std::nothrow) wchar_t[static_cast<size_t>(length) + 1] : nullptr;
    // A null format, a failed measurement or a failed allocation all send the fixed memory-failure
    // text as an error, returning the handler's own result.
    if (text == nullptr)
        return static_cast<DWORD>(g_handler->Log(2, file, function, line, kMemoryFailure));
    va_list print;
    va_copy(print, args);
    _vsnwprintf_s(text, static_cast<size_t>(length) + 1, _TRUNCATE, format, print);
    va_end(print);
    g_handler->Log(type, file, function, line, text);
    delete[] text;
    // Success whatever the handler returned for the formatted text.
    return ERROR_SUCCESS;
}

}  // namespace Vantor
