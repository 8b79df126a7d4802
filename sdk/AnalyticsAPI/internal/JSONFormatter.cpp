#include "AnalyticsAPI/internal/JSONFormatter.h"

namespace Halden::Analytics::internal {

namespace {

// The two-character escape of a unit, or 0 when it has none.
wchar_t ShortEscape(wchar_t unit)
{
    switch (unit) {
    case L'\b': return L'b';
    case L'\t': return L't';
    case L'\n': return L'n';
    case L'\f': return L'f';
    case L'\r': return L'r';
    case L'"': return L'"';
    case L'/': return L'/';
    case L'\\': return L'\\';
    default: return 0;
    }
}

bool NeedsHexEscape(wchar_t unit)
{
    return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F);
}

size_t EscapedLength(const std::wstring& text)
{
    size_t length = 0;
    for (wchar_t unit : text)
        length += ShortEscape(unit) != 0 ? 2 : NeedsHexEscape(unit) ? 6 : 1;
    return length;
}

void AppendEscaped(std::wstring& out, const std::wstring& text)
{
    static constexpr wchar_t kHex[] = L"0123456789ABCDEF";
    for (wchar_t unit : text) {
        if (const wchar_t escape = ShortEscape(unit)) {
            out += L'\\';
            out += escape;
        }
        else if (NeedsHexEscape(unit)) {
            out += L"\\u00";
            out += kHex[(unit >> 4) & 0xF];
            out += kHex[unit & 0xF];
        }
        else {
            out += unit;
        }
    }
}

}  // namespace

bool CJSONFormatter::Format(const Dimensions& dimensions, std::wstring& out)
{
    out.clear();
    if (dimensions.empty())
        return false;

    // 1 for the brace, 6 per pair for four quotes, a colon and a comma: {"a":"b"} needs 1+6+1+1 =
    // 9.
    size_t length = 1;
    for (const auto& [name, value] : dimensions)
        length += 6 + EscapedLength(name) + EscapedLength(value);
    out.reserve(length);

    out += L'{';
    for (const auto& [name, value] : dimensions) {
        out += L'"';
        AppendEscaped(out, name);
        out += L"\":\"";
        AppendEscaped(out, value);
        out += L"\",";
    }
    // The last comma becomes the closing brace; an empty record returned earlier, so a comma
    // exists.
    out.back() = L'}';
    return true;
}

}  // namespace Halden::Analytics::internal
