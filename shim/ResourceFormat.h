#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// Resource texts that are printf formats (report time frames, internet time, date ranges).
// The texts come from translated resource files, so a text is used as a format only when its
// conversions are exactly those its use passes, in that order; any other text is shown as it
// is with the values appended after blanks, and never reads an argument it was not given.
namespace ResourceFormat {

enum class Argument {
    Integer,  // %d, %i or %u, optionally with flags, a width, a precision and an h or l
    Text,     // %s or %ls (a wide string)
};

// True when the format's conversions (%% aside) are exactly `expected`, in order.
bool Carries(std::wstring_view format, std::initializer_list<Argument> expected);

// "Last %d days"-style: one integer.
std::wstring WithNumber(const std::wstring& format, int number);
// "%u h %u min"-style: two unsigned integers.
std::wstring WithTwoNumbers(const std::wstring& format, unsigned first, unsigned second);
// "%ls - %ls"-style: two texts.
std::wstring WithTwoTexts(const std::wstring& format, const std::wstring& first, const std::wstring& second);

}  // namespace ResourceFormat
