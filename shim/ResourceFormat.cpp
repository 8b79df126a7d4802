/*
 * Checks a translated printf-style format against the arguments a caller will pass, and formats
 * with it only when they match. Carries scans the text for '%' conversions, skipping '%%', and
 * ReadConversion steps over each one's flags, width, precision and size letter to reach its type.
 * The With helpers format through FormatWide only after Carries agrees, and otherwise append the
 * values after blanks.
 */
#include "ResourceFormat.h"

#include <vector>

#include "WideFormat.h"

namespace ResourceFormat {

namespace {

bool IsFlag(wchar_t c)
{
    return c == L'-' || c == L'+' || c == L' ' || c == L'#' || c == L'0';
}

bool IsDigit(wchar_t c)
{
    return c >= L'0' && c <= L'9';
}

// Reads the conversion that starts after a '%' at `pos`; false for one that is neither kind
// (a '*' width, which would read an argument, included).
bool ReadConversion(std::wstring_view format, size_t& pos, Argument& kind)
{
    // Flags, width and precision are skipped only to reach the type letter and their values are
    // not checked, so "%-05.2lu" counts as one integer.
    while (pos < format.size() && IsFlag(format[pos]))
        ++pos;
    while (pos < format.size() && IsDigit(format[pos]))
        ++pos;
    if (pos < format.size() && format[pos] == L'.') {
        ++pos;
        while (pos < format.size() && IsDigit(format[pos]))
            ++pos;
    }
    wchar_t size = 0;
    if (pos < format.size() && (format[pos] == L'h' || format[pos] == L'l'))
        size = format[pos++];
    // A '%' at the very end of the text, or a size letter that ends it, is no conversion and
    // rejects the whole format.
    if (pos >= format.size())
        return false;
    const wchar_t type = format[pos++];
    if (type == L'd' || type == L'i' || type == L'u') {
        kind = Argument::Integer;
        return true;
    }
    if (type == L's' && size != L'h') {  // %hs would read a narrow string
        kind = Argument::Text;
        return true;
    }
    return false;
}

}  // namespace

bool Carries(std::wstring_view format, std::initializer_list<Argument> expected)
{
    std::vector<Argument> found;
    for (size_t pos = 0; pos < format.size();) {
        if (format[pos++] != L'%')
            continue;
        if (pos < format.size() && format[pos] == L'%') {
            ++pos;
            continue;
        }
        Argument kind{};
        // One unsupported conversion, such as %x or %f, rejects the whole text rather than being
        // skipped.
        if (!ReadConversion(format, pos, kind))
            return false;
        found.push_back(kind);
    }
    return found == std::vector<Argument>(expected);
}

std::wstring WithNumber(const std::wstring& format, int number)
{
    std::wstring text;
    if (Carries(format, {Argument::Integer}) && Vantor::FormatWide(text, format.c_str(), number))
        return text;
    // A format that fails the check or the formatting is shown as it is: for example, "Last days"
    // with 7 becomes "Last days 7".
    return format + L" " + std::to_wstring(number);
}

std::wstring WithTwoNumbers(const std::wstring& format, unsigned first, unsigned second)
{
    std::wstring text;
    if (Carries(format, {Argument::Integer, Argument::Integer}) &&
        Vantor::FormatWide(text, format.c_str(), first, second))
        return text;
    return format + L" " + std::to_wstring(first) + L" " + std::to_wstring(second);
}

std::wstring WithTwoTexts(const std::wstring& format, const std::wstring& first, const std::wstring& second)
{
    std::wstring text;
    if (Carries(format, {Argument::Text, Argument::Text}) &&
        Vantor::FormatWide(text, format.c_str(), first.c_str(), second.c_str()))
        return text;
    return format + L" " + first + L" " + second;
}

}  // namespace ResourceFormat
