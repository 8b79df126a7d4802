#include "ControlDataBody.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <initializer_list>
#include <stdexcept>

#include "EmbeddedNul.h"
#include "GvsControlData.h"

namespace Halden {

namespace {

using Check = bool (*)(const WideJsonValue&);

struct MemberRule {
    const wchar_t* name;
    Check check;
};

const wchar_t* Begin(const WideJsonValue& text)
{
    return text.GetString();
}

const wchar_t* End(const WideJsonValue& text)
{
    return text.GetString() + text.GetStringLength();
}

bool IsText(const WideJsonValue& value)
{
    return value.IsString() && !EmbeddedNul::inText(value);
}

bool IsSwitch(const WideJsonValue& value)
{
    return value.IsBool();
}

// Stored in a list separated by blanks: a blank inside one address would make two sites of it.
bool IsWebsite(const WideJsonValue& value)
{
    return IsText(value) && value.GetStringLength() > 0 &&
           std::none_of(Begin(value), End(value), [](wchar_t c) { return std::iswspace(c) != 0; });
}

// Every other character would be allowed time in the store but no time in the stored copy.
bool IsGrid(const WideJsonValue& value)
{
    return IsText(value) && std::all_of(Begin(value), End(value), [](wchar_t c) { return c == L'0' || c == L'1'; });
}

bool IsArrayOf(const WideJsonValue& value, Check element)
{
    if (!value.IsArray())
        return false;
    for (const WideJsonValue& item : value.GetArray()) {
        if (!element(item))
            return false;
    }
    return true;
}

// Every member that a rule names must pass it, each one of a repeated name too. Names are
// compared up to their first NUL: the reader copies list elements member by member through
// their names as C texts, so "website\u0000x" is read as "website" there.
bool MembersPass(const WideJsonValue& object, std::initializer_list<MemberRule> rules)
{
    if (!object.IsObject())
        return false;
    for (const auto& member : object.GetObject()) {
        for (const MemberRule& rule : rules) {
            if (std::wcscmp(member.name.GetString(), rule.name) == 0 && !rule.check(member.value))
                return false;
        }
    }
    return true;
}

bool IsTextList(const WideJsonValue& value)
{
    return IsArrayOf(value, IsText);
}

bool IsSite(const WideJsonValue& value)
{
    return MembersPass(value, {{L"website", IsWebsite}, {L"allowed", IsSwitch}});
}

bool IsPeriod(const WideJsonValue& value)
{
    return MembersPass(value, {{L"day", IsText}, {L"start", IsText}, {L"end", IsText}});
}

bool IsSiteList(const WideJsonValue& value)
{
    return IsArrayOf(value, IsSite);
}

bool IsSchedule(const WideJsonValue& value)
{
    return IsArrayOf(value, IsPeriod);
}

bool IsRequired(const WideJsonValue& value)
{
    return MembersPass(value, {{L"age_range", IsText}, {L"blocked", IsTextList}, {L"blockedids", IsTextList}});
}

bool IsOptional(const WideJsonValue& value)
{
    return MembersPass(value, {{L"blockpotential", IsSwitch}, {L"optionalsites", IsSiteList}});
}

bool IsUserTimes(const WideJsonValue& value)
{
    return MembersPass(value, {{L"alltimes", IsSwitch}, {L"schedule", IsSchedule}, {L"rawtime", IsGrid}});
}

// The shape and texts that isWritable asks for, on the parsed body.
bool IsWellTyped(const WideJsonValue& body)
{
    return MembersPass(body, {{L"user", IsText},
                              {L"required", IsRequired},
                              {L"optional", IsOptional},
                              {L"usertimes", IsUserTimes}});
}

// The reader's own verdict, a user to write for, and schedule times that the grid can take.
bool ReadsWhole(const std::wstring& payload)
{
    CGvsControlData probe;
    if (!probe.fromJSON(payload) || probe.user.empty())
        return false;
    try {
        probe.getSchedule();
    } catch (const std::out_of_range&) {
        return false;
    }
    return true;
}

}  // namespace

bool ControlDataBody::isWritable(const std::wstring& payload)
{
    if (!ReadsWhole(payload))
        return false;
    WideJsonDocument document;
    try {
        document.Parse<kJsonParseFlags>(payload.c_str());
    } catch (const JsonAssertionError&) {
        return false;
    }
    return !document.HasParseError() && IsWellTyped(document);
}

}  // namespace Halden
