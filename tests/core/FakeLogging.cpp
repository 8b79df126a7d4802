/*
 * Fake loggers store each write that reaches them as a LoggedEntry, tagged with the method that
 * received it, and return the configured writeResult. FakeBuilder stores the arguments of each
 * Build or BuildEx call as a BuildCall and answers through Answer. Answer first throws while
 * throwsLeft is positive, then hands out logger only if the matching success flag is set. Null
 * strings are stored as empty; the BuildCall null flags keep null apart from empty.
 */
#include "FakeLogging.h"

#include <stdexcept>

#include "WideFormat.h"

namespace {

// Building a std::wstring from a null pointer is undefined, so null maps to an empty string. Every
// pointer from a caller passes through here before it is stored.
std::wstring OrEmpty(const wchar_t* text)
{
    return text ? text : L"";
}

LoggedEntry Entry(const wchar_t* via, ULONG severity, const wchar_t* file, const wchar_t* function, int line,
                  std::wstring text)
{
    // The initializer follows the member order of LoggedEntry, so line goes last even though it
    // comes earlier among the parameters.
    return LoggedEntry{via, severity, OrEmpty(file), OrEmpty(function), std::move(text), line};
}

}  // namespace

FakeLogger::~FakeLogger()
{
    // A test can set onDestroy to see when the host destroys the logger.
    if (onDestroy)
        onDestroy();
}

DWORD FakeLogger::WriteEntry(const wchar_t* file, const wchar_t* function, int line, ULONG severity,
                             const wchar_t* text)
{
    entries.push_back(Entry(L"WriteEntry", severity, file, function, line, OrEmpty(text)));
    return writeResult;
}

DWORD FakeLoggerEx::WriteEntry(const wchar_t* file, const wchar_t* function, int line, ULONG severity,
                               const wchar_t* text)
{
    entries.push_back(Entry(L"WriteEntry", severity, file, function, line, OrEmpty(text)));
    return writeResult;
}

DWORD FakeLoggerEx::WriteText(ULONG severity, const wchar_t* file, const wchar_t* function, int line,
                              const wchar_t* text)
{
    entries.push_back(Entry(L"WriteText", severity, file, function, line, OrEmpty(text)));
    return writeResult;
}

DWORD FakeLoggerEx::WriteV(ULONG severity, const wchar_t* file, const wchar_t* function, int line,
                           const wchar_t* format, va_list args)
{
    std::wstring text;
    // The text is formatted here, so tests compare the final text rather than the format and its
    // arguments.
    Vantor::FormatWideV(text, format, args);
    entries.push_back(Entry(L"WriteV", severity, file, function, line, text));
    return writeResult;
}

bool FakeBuilder::Build(const wchar_t* appName, HMODULE module, const wchar_t* suffix, int mode,
                        ETWLogging::CLoggingIf** out, Vantor::CRegKey* key)
{
    // Build takes no ETW name, so extended is false, etwAppNull is true and etwAppName is empty. A
    // test can then tell Build calls from BuildEx calls.
    calls.push_back(BuildCall{false, true, !appName, !suffix, L"", OrEmpty(appName), OrEmpty(suffix), module, mode,
                              key == nullptr});
    return Answer(buildSucceeds, out);
}

bool FakeBuilder::BuildEx(const wchar_t* etwAppName, const wchar_t* appName, HMODULE module, const wchar_t* suffix,
                          int mode, ETWLogging::CLoggingIf** out, Vantor::CRegKey* key)
{
    calls.push_back(BuildCall{true, !etwAppName, !appName, !suffix, OrEmpty(etwAppName), OrEmpty(appName),
                              OrEmpty(suffix), module, mode, key == nullptr});
    return Answer(buildExSucceeds, out);
}

bool FakeBuilder::Answer(bool succeeds, ETWLogging::CLoggingIf** out)
{
    // Throwing comes before any success check. With throwsLeft = 2, the first two calls throw and
    // the third answers normally.
    if (throwsLeft > 0) {
        --throwsLeft;
        throw std::runtime_error("build failed");
    }
    // On failure *out is left as the caller set it.
    if (!succeeds || logger == nullptr)
        return false;
    *out = logger;
    return true;
}
