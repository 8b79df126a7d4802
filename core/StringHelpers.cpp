/*
 * Builds wide strings printf-style by measuring the text first and then printing it into a string
 * of that length, and cuts wide text into parts at a single delimiter character.
 */
#include "StringHelpers.h"

#include <stdio.h>
#include <wchar.h>

#include <cstdarg>
#include <stdexcept>

namespace Vantor {
namespace {

// Owns a va_list so that va_end runs on every way out of FormatString, including the throw.
struct ArgList {
    va_list args;
    ~ArgList() { va_end(args); }
};

}  // namespace

std::wstring FormatString(const wchar_t* format, ...)
{
    ArgList all;
    va_start(all.args, format);
    int length = -1;
    if (format != nullptr) {
        ArgList measure;
        // Measuring uses up its argument list, so it works on a copy and leaves the original ready
        // for the printing pass.
        va_copy(measure.args, all.args);
        length = _vscwprintf(format, measure.args);
    }
    if (length < 0)
        throw std::length_error("FormatString: the format cannot be printed");

    std::wstring text(static_cast<size_t>(length), L'\0');
    if (length > 0)
        _vsnwprintf_s(&text[0], text.size() + 1, _TRUNCATE, format, all.args);
    return text;
}

std::vector<std::wstring> SplitString(const std::wstring& text, wchar_t delimiter, bool skipEmpty)
{
    std::vector<std::wstring> parts;
    if (text.empty())
        return parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(delimiter, start);
        const size_t stop = end == std::wstring::npos ? text.size() : end;
        // With ',' as the delimiter, "a,,b" gives "a", "", "b", or just "a", "b" when skipEmpty is
        // set; a trailing delimiter adds a final empty part.
        if (stop > start || !skipEmpty)
            parts.emplace_back(text, start, stop - start);
        if (end == std::wstring::npos)
            return parts;
        start = end + 1;
    }
}

}  // namespace Vantor
