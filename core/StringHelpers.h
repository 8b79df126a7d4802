#pragma once

#include <string>
#include <vector>

namespace Vantor {

// printf-style builder of wide strings with Microsoft's meanings (%s is a wide string; %ls
// works everywhere). Formats are constants of the code: one the runtime refuses to print
// throws std::length_error.
std::wstring FormatString(const wchar_t* format, ...);

// Cuts the text at every delimiter; the rest after the last delimiter is a part too. With
// skipEmpty set, empty parts are dropped. An empty text gives no parts.
std::vector<std::wstring> SplitString(const std::wstring& text, wchar_t delimiter, bool skipEmpty);

}  // namespace Vantor
