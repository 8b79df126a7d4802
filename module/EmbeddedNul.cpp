/*
 * Parses a request body with the readers' flags to find a text carrying U+0000. A body that fails
 * to parse counts as holding none.
 */
#include "EmbeddedNul.h"

#include <algorithm>

namespace Halden {

bool EmbeddedNul::inMember(const std::wstring& payload, const wchar_t* name)
{
    WideJsonDocument document;
    try {
        document.Parse<kJsonParseFlags>(payload.c_str());
    } catch (const JsonAssertionError&) {
        return false;  // an escaped lone low surrogate: no body the reader takes either
    }
    if (document.HasParseError() || !document.IsObject())
        return false;
    const auto member = document.FindMember(name);
    return member != document.MemberEnd() && inText(member->value);
}

bool EmbeddedNul::inText(const WideJsonValue& value)
{
    if (!value.IsString())
        return false;
    const wchar_t* const text = value.GetString();
    const wchar_t* const end = text + value.GetStringLength();
    return std::find(text, end, L'\0') != end;
}

}  // namespace Halden
