#pragma once

// RapidJSON as the settings-manager stand-in uses it: requests come from other code, so a
// failed internal check throws (and the request is answered as unreadable) instead of
// aborting, and every parse is iterative.
#include <stdexcept>

#define RAPIDJSON_ASSERT(condition) \
    ((condition) ? static_cast<void>(0) : throw std::logic_error("RapidJSON check: " #condition))

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <optional>
#include <string>

namespace SettingsManagerStandIn {

using JsonDocument = rapidjson::GenericDocument<rapidjson::UTF16<wchar_t>>;
using JsonValue = JsonDocument::ValueType;
using JsonBuffer = rapidjson::GenericStringBuffer<rapidjson::UTF16<wchar_t>>;
using JsonWriter = rapidjson::Writer<JsonBuffer, rapidjson::UTF16<wchar_t>, rapidjson::UTF16<wchar_t>>;

constexpr unsigned kParseFlags = rapidjson::kParseIterativeFlag;

// The member's text when `object` is an object holding a string under `key`.
inline std::optional<std::wstring> TextMember(const JsonValue& object, const wchar_t* key)
{
    if (!object.IsObject())
        return std::nullopt;
    const auto found = object.FindMember(key);
    if (found == object.MemberEnd() || !found->value.IsString())
        return std::nullopt;
    return std::wstring(found->value.GetString(), found->value.GetStringLength());
}

inline bool BoolMember(const JsonValue& object, const wchar_t* key)
{
    if (!object.IsObject())
        return false;
    const auto found = object.FindMember(key);
    return found != object.MemberEnd() && found->value.IsBool() && found->value.GetBool();
}

inline void WriteText(JsonWriter& writer, const std::wstring& text)
{
    writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

}  // namespace SettingsManagerStandIn
