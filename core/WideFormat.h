#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

namespace Vantor {

// Wide printf-style formatting with Microsoft's meaning of %s (a wide string in a wide
// format). MinGW's C++ headers switch the ISO swprintf family to the narrow meaning, so
// every wide format of the system goes through these two functions.

// Formats into a growable string. False when the format cannot be measured or memory runs
// out; the string is then left empty.
bool FormatWideV(std::wstring& out, const wchar_t* format, va_list args) noexcept;
bool FormatWide(std::wstring& out, const wchar_t* format, ...) noexcept;

// Formats into a fixed buffer of `capacity` characters, cutting the text at capacity - 1
// characters; the buffer is always terminated.
void FormatWideTruncatedV(wchar_t* buffer, size_t capacity, const wchar_t* format, va_list args) noexcept;

}  // namespace Vantor
