/*
 * Builds registry-safe names from any text by escaping each UTF-16 unit outside a-z, 0-9, '_' and
 * '-'.
 */
#include "common/Enc.h"

namespace Standins {
namespace {

bool KeptAsIs(wchar_t c)
{
    return (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'_' || c == L'-';
}

}  // namespace

std::wstring Enc(std::wstring_view text)
{
    if (text.empty())
        return L"~";
    static const wchar_t digits[] = L"0123456789ABCDEF";
    std::wstring name;
    name.reserve(text.size());
    for (const wchar_t c : text) {
        if (KeptAsIs(c)) {
            name += c;
            continue;
        }
        // Each escaped unit always takes exactly four digits, so names stay unambiguous: "A"
        // becomes "~0041", and '~' itself becomes "~007E".
        const unsigned unit = static_cast<unsigned short>(c);
        name += L'~';
        name += digits[(unit >> 12) & 0xF];
        name += digits[(unit >> 8) & 0xF];
        name += digits[(unit >> 4) & 0xF];
        name += digits[unit & 0xF];
    }
    return name;
}

}  // namespace Standins
