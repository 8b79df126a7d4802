/*
 * Builds and parses the flat, ASCII-only JSON objects used as records. JsonRecord appends
 * key-value pairs to one body string, passing every key and text value through AppendJsonString,
 * and Json adds the braces. ParseFlatJson hands one line to FlatReader, a cursor over the text
 * that reads a single object. The reader decodes string values back to UTF-16 units and keeps
 * nested objects and arrays as their raw JSON text. It rejects anything but whitespace after the
 * closing brace.
 */
#include "common/JsonRecord.h"

#include <cstdio>
#include <cstdlib>

namespace Standins {

void AppendJsonString(std::string& out, std::wstring_view text)
{
    static const char digits[] = "0123456789abcdef";
    out += '"';
    for (const wchar_t c : text) {
        // Works on the 16-bit unit value, so each unit, including either half of a surrogate pair,
        // is handled on its own.
        const unsigned unit = static_cast<unsigned short>(c);
        switch (unit) {
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        default: break;
        }
        if (unit >= 0x20 && unit < 0x7F) {
            out += static_cast<char>(unit);
            continue;
        }
        out += "\\u";
        out += digits[(unit >> 12) & 0xF];
        out += digits[(unit >> 8) & 0xF];
        out += digits[(unit >> 4) & 0xF];
        out += digits[unit & 0xF];
    }
    out += '"';
}

void JsonRecord::Key(std::string_view key)
{
    // The comma goes before every field but the first, judged by whether the body is still empty,
    // so the body never ends with a comma.
    if (!m_body.empty())
        m_body += ',';
    // Each byte of the key becomes one unit, so an ASCII key is written exactly as given.
    AppendJsonString(m_body, std::wstring(key.begin(), key.end()));
    m_body += ':';
}

JsonRecord& JsonRecord::Text(std::string_view key, std::wstring_view value)
{
    Key(key);
    AppendJsonString(m_body, value);
    return *this;
}

JsonRecord& JsonRecord::Number(std::string_view key, long long value)
{
    Key(key);
    m_body += std::to_string(value);
    return *this;
}

JsonRecord& JsonRecord::Bool(std::string_view key, bool value)
{
    Key(key);
    m_body += value ? "true" : "false";
    return *this;
}

JsonRecord& JsonRecord::Null(std::string_view key)
{
    Key(key);
    m_body += "null";
    return *this;
}

JsonRecord& JsonRecord::Hresult(std::string_view key, HRESULT hr)
{
    char text[16];
    // Prints the HRESULT's bits as eight uppercase hex digits, so -1 gives "0xFFFFFFFF". The
    // result is stored as a JSON string, not a number.
    snprintf(text, sizeof(text), "0x%08lX", static_cast<unsigned long>(hr));
    Key(key);
    m_body += '"';
    m_body += text;
    m_body += '"';
    return *this;
}

JsonRecord& JsonRecord::Raw(std::string_view key, std::string_view json)
{
    Key(key);
    // Nothing is escaped or checked here, so the text lands in the record exactly as passed.
    m_body += json;
    return *this;
}

namespace {

// A small reader for the flat records the stand-ins write; every \u escape gives exactly
// one UTF-16 unit, so the text comes back as it was written.
class FlatReader {
public:
    explicit FlatReader(std::string_view json) : m_json(json) {}

    std::optional<std::map<std::string, JsonField>> Object()
    {
        // Keys may come in any order, and a repeated key keeps its last value.
        std::map<std::string, JsonField> fields;
        Skip();
        if (!Eat('{'))
            return std::nullopt;
        Skip();
        // An empty object "{}" is accepted and gives an empty map.
        if (Eat('}'))
            return End(fields);
        for (;;) {
            std::wstring key;
            Skip();
            if (!String(key))
                return std::nullopt;
            Skip();
            if (!Eat(':'))
                return std::nullopt;
            JsonField field;
            Skip();
            if (!Value(field))
                return std::nullopt;
            // Each key unit becomes one char, so ASCII keys come back as they were written.
            fields[std::string(key.begin(), key.end())] = field;
            Skip();
            if (Eat('}'))
                return End(fields);
            if (!Eat(','))
                return std::nullopt;
        }
    }

private:
    std::optional<std::map<std::string, JsonField>> End(std::map<std::string, JsonField>& fields)
    {
        // Only whitespace may follow the closing brace, so "{} x" is rejected.
        Skip();
        if (m_pos != m_json.size())
            return std::nullopt;
        return std::move(fields);
    }

    void Skip()
    {
        while (m_pos < m_json.size() && (m_json[m_pos] == ' ' || m_json[m_pos] == '\t' || m_json[m_pos] == '\r' ||
                                         m_json[m_pos] == '\n'))
            ++m_pos;
    }

    bool Eat(char c)
    {
        if (m_pos < m_json.size() && m_json[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }

    bool Literal(std::string_view word)
    {
        // substr stops at the end of the text, so a word cut short by the end simply fails to
        // match.
        if (m_json.substr(m_pos, word.size()) != word)
            return false;
        m_pos += word.size();
        return true;
    }

    bool String(std::wstring& out)
    {
        if (!Eat('"'))
            return false;
        while (m_pos < m_json.size()) {
            const char c = m_json[m_pos++];
            if (c == '"')
                return true;
            if (c != '\\') {
                // Bytes outside escapes become one unit each, which matches what AppendJsonString
                // writes, since it emits only ASCII.
                out += static_cast<wchar_t>(static_cast<unsigned char>(c));
                continue;
            }
            if (m_pos >= m_json.size())
                return false;
            const char e = m_json[m_pos++];
            switch (e) {
            case '"': out += L'"'; break;
            case '\\': out += L'\\'; break;
            case '/': out += L'/'; break;
            case 'b': out += L'\b'; break;
            case 'f': out += L'\f'; break;
            case 'n': out += L'\n'; break;
            case 'r': out += L'\r'; break;
            case 't': out += L'\t'; break;
            case 'u': {
                if (m_pos + 4 > m_json.size())
                    return false;
                const std::string hex(m_json.substr(m_pos, 4));
                char* end = nullptr;
                const unsigned long unit = strtoul(hex.c_str(), &end, 16);
                if (end != hex.c_str() + 4)
                    return false;
                // A surrogate pair written as two escapes comes back as the same two units.
                out += static_cast<wchar_t>(unit);
                m_pos += 4;
                break;
            }
            default: return false;
            }
        }
        // The text ended before a closing quote.
        return false;
    }

    bool Nested(JsonField& field)
    {
        // Starts on the opening '{' or '[', which the loop counts, so depth first rises to 1.
        const size_t start = m_pos;
        int depth = 0;
        while (m_pos < m_json.size()) {
            const char c = m_json[m_pos];
            // Strings are skipped whole, so brackets inside them leave the depth alone; in
            // {"a":"}"} the quoted brace is ignored.
            if (c == '"') {
                std::wstring ignored;
                if (!String(ignored))
                    return false;
                continue;
            }
            ++m_pos;
            if (c == '{' || c == '[')
                ++depth;
            else if ((c == '}' || c == ']') && --depth == 0) {
                field.kind = JsonField::Kind::Nested;
                // The kept text runs from the opening bracket to the matching closing one, inner
                // whitespace included.
                const std::string_view raw = m_json.substr(start, m_pos - start);
                field.text.assign(raw.begin(), raw.end());
                return true;
            }
        }
        return false;
    }

    bool Value(JsonField& field)
    {
        if (m_pos >= m_json.size())
            return false;
        const char c = m_json[m_pos];
        if (c == '"') {
            field.kind = JsonField::Kind::String;
            return String(field.text);
        }
        if (c == '{' || c == '[')
            return Nested(field);
        if (Literal("true") || Literal("false")) {
            field.kind = JsonField::Kind::Bool;
            // After a match the cursor sits just past the word, so four characters back is 't' for
            // "true" and 'a' for "false".
            field.number = m_json[m_pos - 4] == 't' ? 1 : 0;  // "true" or "alse"
            return true;
        }
        if (Literal("null")) {
            field.kind = JsonField::Kind::Null;
            return true;
        }
        const size_t start = m_pos;
        // Takes the longest run of sign, digit, point and exponent characters. strtoll then reads
        // only the leading integer, so "-3.7" gives number -3 with text "-3.7".
        while (m_pos < m_json.size() && std::string_view("+-0123456789.eE").find(m_json[m_pos]) != std::string_view::npos)
            ++m_pos;
        if (m_pos == start)
            return false;
        const std::string number(m_json.substr(start, m_pos - start));
        field.kind = JsonField::Kind::Number;
        field.text.assign(number.begin(), number.end());
        field.number = strtoll(number.c_str(), nullptr, 10);
        return true;
    }

    std::string_view m_json;
    size_t m_pos = 0;
};

}  // namespace

std::optional<std::map<std::string, JsonField>> ParseFlatJson(std::string_view json)
{
    // Each call makes a fresh reader, so the cursor starts at the first character.
    return FlatReader(json).Object();
}

}  // namespace Standins
