#pragma once

#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Standins {

// Appends `text` as a JSON string literal in plain ASCII: '"', '\' and control characters
// are escaped, and every UTF-16 unit above 0x7E becomes \uXXXX (so surrogate pairs, and
// even lone surrogates, survive exactly).
void AppendJsonString(std::string& out, std::wstring_view text);

// Builds one flat JSON object, fields in the order they are added.
class JsonRecord {
public:
    JsonRecord& Text(std::string_view key, std::wstring_view value);
    JsonRecord& Number(std::string_view key, long long value);
    JsonRecord& Bool(std::string_view key, bool value);
    JsonRecord& Null(std::string_view key);
    // An HRESULT as its usual "0x%08X" text.
    JsonRecord& Hresult(std::string_view key, HRESULT hr);
    // `json` must be a valid JSON value; it is copied as is.
    JsonRecord& Raw(std::string_view key, std::string_view json);

    std::string Json() const { return "{" + m_body + "}"; }
    // The fields without the braces ("" when there are none).
    const std::string& Body() const { return m_body; }

private:
    void Key(std::string_view key);
    std::string m_body;
};

// One value of a parsed flat JSON object. Nested objects and arrays are kept as JSON text.
struct JsonField {
    enum class Kind { String, Number, Bool, Null, Nested };
    Kind kind = Kind::Null;
    std::wstring text;     // String: the decoded units; Number/Nested: the JSON text
    long long number = 0;  // Number (integral part); Bool: 0 or 1
};

// Parses one flat JSON object ("{...}"), keys in any order; nullopt when it is not one.
std::optional<std::map<std::string, JsonField>> ParseFlatJson(std::string_view json);

}  // namespace Standins
