/*
 * Formats wide text with the Microsoft runtime's own functions. It either measures with
 * _vscwprintf and then prints into a growable string, or prints straight into a caller's fixed
 * buffer, cutting the text to fit.
 */
#include "WideFormat.h"

#include <stdio.h>
#include <wchar.h>

namespace Vantor {

bool FormatWideV(std::wstring& out, const wchar_t* format, va_list args) noexcept
{
    out.clear();
    if (format == nullptr)
        return false;
    va_list measure;
    // Each pass works on its own copy of the list, so the caller's va_list is left unused and can
    // be reused.
    va_copy(measure, args);
    const int length = _vscwprintf(format, measure);
    va_end(measure);
    if (length < 0)
        return false;
    try {
        // resize can throw and the function is noexcept, so an allocation failure becomes a false
        // result instead.
        out.resize(static_cast<size_t>(length));
    } catch (...) {
        return false;
    }
    if (length == 0)
        return true;
    va_list print;
    va_copy(print, args);
    // written is the count actually stored, and the string is trimmed to that count below.
    const int written = _vsnwprintf_s(&out[0], out.size() + 1, _TRUNCATE, format, print);
    va_end(print);
    if (written < 0) {
        out.clear();
        return false;
    }
    out.resize(static_cast<size_t>(written));
    return true;
}

bool FormatWide(std::wstring& out, const wchar_t* format, ...) noexcept
{
    va_list args;
    va_start(args, format);
    const bool ok = FormatWideV(out, format, args);
    va_end(args);
    return ok;
}

void FormatWideTruncatedV(wchar_t* buffer, size_t capacity, const wchar_t* format, va_list args) noexcept
{
    if (buffer == nullptr || capacity == 0)
        return;
    buffer[0] = L'\0';
    if (format == nullptr)
        return;
    va_list print;
    va_copy(print, args);
    _vsnwprintf_s(buffer, capacity, _TRUNCATE, format, print);
    va_end(print);
    // Terminates the last slot explicitly, whatever the print call returned.
    buffer[capacity - 1] = L'\0';
}

}  // namespace Vantor
