/*
 * Checks a control-data body member against the type documented for its path. DocumentedType looks
 * a path up in a fixed table, HasType tests a JSON value against a MemberType, and
 * IsRequiredMember names the three paths the record cannot do without. A caller builds each
 * member's path with '#' for list positions and passes DocumentedType's answer to HasType. Paths
 * absent from the table come back Unknown, which HasType accepts.
 */
#include "ControlDataTypes.h"

#include <algorithm>
#include <cwctype>
#include <map>

namespace ModuleTest {

namespace {

const std::map<std::wstring, MemberType>& Table()
{
    // Built once, on the first call, and shared by every later lookup. Keys are whole paths, so a
    // member nested below a listed leaf, such as "user/x", is not found and reads as Unknown.
    static const std::map<std::wstring, MemberType> table = {
        {L"user", MemberType::Text},
        {L"required", MemberType::Object},
        {L"required/age_range", MemberType::Text},
        {L"required/blocked", MemberType::TextList},
        {L"required/blocked/#", MemberType::Text},
        {L"required/blockedids", MemberType::TextList},
        {L"required/blockedids/#", MemberType::Text},
        {L"optional", MemberType::Object},
        {L"optional/blockpotential", MemberType::Switch},
        {L"optional/optionalsites", MemberType::ObjectList},
        {L"optional/optionalsites/#", MemberType::Object},
        {L"optional/optionalsites/#/website", MemberType::Website},
        {L"optional/optionalsites/#/allowed", MemberType::Switch},
        {L"usertimes", MemberType::Object},
        {L"usertimes/alltimes", MemberType::Switch},
        {L"usertimes/schedule", MemberType::ObjectList},
        {L"usertimes/schedule/#", MemberType::Object},
        {L"usertimes/schedule/#/day", MemberType::Text},
        {L"usertimes/schedule/#/start", MemberType::Text},
        {L"usertimes/schedule/#/end", MemberType::Text},
        {L"usertimes/rawtime", MemberType::Grid},
    };
    return table;
}

std::wstring Whole(const Halden::WideJsonValue& text)
{
    // Built from pointer and length, not the pointer alone, so a NUL inside the string is kept and
    // IsText can see it.
    return std::wstring(text.GetString(), text.GetStringLength());
}

bool IsText(const Halden::WideJsonValue& value)
{
    // A string with an embedded NUL is refused: for "a\0b" the length is 3 and find returns 1, not
    // npos.
    return value.IsString() && Whole(value).find(L'\0') == std::wstring::npos;
}

}  // namespace

MemberType DocumentedType(const std::wstring& pattern)
{
    const auto found = Table().find(pattern);
    return found == Table().end() ? MemberType::Unknown : found->second;
}

bool HasType(MemberType type, const Halden::WideJsonValue& value)
{
    switch (type) {
    case MemberType::Unknown:
        return true;
    case MemberType::Text:
        return IsText(value);
    case MemberType::Switch:
        return value.IsBool();
    case MemberType::Object:
        return value.IsObject();
    case MemberType::TextList:
        if (!value.IsArray())
            return false;
        // An empty array passes, since all_of is true over no elements, while one non-Text element
        // anywhere fails the whole list.
        return std::all_of(value.Begin(), value.End(), IsText);
    case MemberType::ObjectList:
        if (!value.IsArray())
            return false;
        return std::all_of(value.Begin(), value.End(), [](const Halden::WideJsonValue& v) { return v.IsObject(); });
    case MemberType::Website: {
        // The length check is what rejects the empty string, which the white-space scan below
        // would accept.
        if (!IsText(value) || value.GetStringLength() == 0)
            return false;
        const std::wstring text = Whole(value);
        return std::none_of(text.begin(), text.end(), [](wchar_t c) { return std::iswspace(c) != 0; });
    }
    case MemberType::Grid: {
        if (!IsText(value))
            return false;
        const std::wstring text = Whole(value);
        // Only the characters are checked, not the length, so "" and "0101" both pass.
        return text.find_first_not_of(L"01") == std::wstring::npos;
    }
    }
    // Reached only for a value outside the enumerators.
    return false;
}

bool IsRequiredMember(const std::wstring& pattern)
{
    // Exact matches only: the section paths "required" and "usertimes" themselves are not among
    // them.
    return pattern == L"user" || pattern == L"required/age_range" || pattern == L"usertimes/alltimes";
}

}  // namespace ModuleTest
