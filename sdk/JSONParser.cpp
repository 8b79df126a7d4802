/*
 * Keeps one JSON document of wide strings in a shared RapidJSON document and reads, edits and
 * writes it. Text and UTF-16LE files are parsed through ParsedWhole, which turns a thrown
 * assertion error into a failed parse with a null root; serialize and writeFile walk the document
 * into a compact writer. Getters look up top-level members of an object root and want the exact
 * stored type, leaving scalar outputs unchanged on failure. Setters and appends first turn any
 * non-object root into an empty object, copy keys and strings into the document's allocator, and
 * replace or append one top-level member.
 */
#include "JSONParser.h"

#include "JsonValueWalker.h"

namespace Halden {

namespace {

// Size of the buffers between RapidJSON's file streams and the C runtime.
constexpr size_t kFileBufferBytes = 256;
// Initial parse stack of every document, permanent or temporary.
constexpr size_t kParseStackBytes = 1024;

using StringBuffer = rapidjson::GenericStringBuffer<WideJsonEncoding>;
using StringWriter = rapidjson::Writer<StringBuffer, WideJsonEncoding, WideJsonEncoding>;

// The file form is UTF-16 little-endian. The units are already UTF-16, so the streams only
// order the bytes; nothing is transcoded, which keeps every unit (a lone surrogate
// included) the same in both directions, as in the text form.
using FileInput = rapidjson::EncodedInputStream<rapidjson::UTF16LE<wchar_t>, rapidjson::FileReadStream>;
using FileOutput = rapidjson::EncodedOutputStream<rapidjson::UTF16LE<wchar_t>, rapidjson::FileWriteStream>;
using FileWriter = rapidjson::Writer<FileOutput, WideJsonEncoding, WideJsonEncoding>;

std::wstring CompactText(const WideJsonValue& value)
{
    StringBuffer buffer;
    StringWriter writer(buffer);
    WalkJsonValue(value, writer);
    // GetSize counts bytes, so dividing by sizeof(wchar_t) gives units: 12 bytes of two-byte units
    // are 6 characters.
    return std::wstring(buffer.GetString(), buffer.GetSize() / sizeof(wchar_t));
}

// A string value's text up to its first NUL character.
std::wstring TextOf(const WideJsonValue& value)
{
    return std::wstring(value.GetString());
}

// Runs one RapidJSON parse of the document and tells whether it gave a value. An escaped lone
// low surrogate ("\uDC00") fails an encoder check inside RapidJSON instead of a parse rule;
// the check throws, and that text is refused like any other that does not parse.
template <typename Parse>
bool ParsedWhole(WideJsonDocument& document, Parse parse)
{
    try {
        parse();
    }
    catch (const JsonAssertionError&) {
        // Nulling the root gives a thrown check the same end state as a reported parse error.
        document.SetNull();
        return false;
    }
    // False when RapidJSON recorded an error, such as an unclosed brace.
    return !document.HasParseError();
}

bool IsNullOrEmpty(const wchar_t* text)
{
    return text == nullptr || text[0] == L'\0';
}

}  // namespace

// A null allocator makes the document create and own its pool; kParseStackBytes is only the parse
// stack's starting size.
JSONParser::JSONParser() : m_document(std::make_shared<WideJsonDocument>(nullptr, kParseStackBytes))
{
}

JSONParser::~JSONParser() = default;

bool JSONParser::parse(const std::wstring& text)
{
    return parse(text.c_str());
}

bool JSONParser::parse(const wchar_t* text)
{
    // A null text returns false without touching the document, whereas a text that fails to parse
    // leaves the root null.
    if (text == nullptr)
        return false;
    m_document->SetNull();
    // A failed parse leaves the value as it was, that is null.
    return ParsedWhole(*m_document, [&] { m_document->Parse<kJsonParseFlags>(text); });
}

bool JSONParser::parseFile(FILE* stream)
{
    // As with parse, a null stream keeps the current document; a failed read leaves it null.
    if (stream == nullptr)
        return false;
    m_document->SetNull();
    char buffer[kFileBufferBytes];
    rapidjson::FileReadStream bytes(stream, buffer, sizeof(buffer));
    FileInput units(bytes);  // skips a leading byte-order mark
    return ParsedWhole(*m_document, [&] { m_document->ParseStream<kJsonParseFlags, WideJsonEncoding>(units); });
}

std::wstring JSONParser::serialize()
{
    return CompactText(*m_document);
}

void JSONParser::writeFile(FILE* stream)
{
    if (stream == nullptr)
        return;
    char buffer[kFileBufferBytes];
    rapidjson::FileWriteStream bytes(stream, buffer, sizeof(buffer));
    // The true argument writes a byte-order mark first, the one parseFile skips when reading back.
    FileOutput units(bytes, true);
    FileWriter writer(units);
    WalkJsonValue(*m_document, writer);
    // FileWriteStream buffers, so the last bytes in the local buffer reach the FILE only through
    // this flush, before the buffer leaves scope.
    bytes.Flush();
}

const WideJsonValue* JSONParser::findMember(const wchar_t* key) const
{
    // A null key, or a root that is not an object (null after a failed parse, an array, a number),
    // finds nothing.
    if (key == nullptr || !m_document->IsObject())
        return nullptr;
    // With duplicate names in parsed text, the first match is the one returned.
    const auto found = m_document->FindMember(key);
    return found == m_document->MemberEnd() ? nullptr : &found->value;
}

bool JSONParser::getBool(const std::wstring& key, bool& out)
{
    return getBool(key.c_str(), out);
}

bool JSONParser::getBool(const wchar_t* key, bool& out)
{
    const WideJsonValue* value = findMember(key);
    // No conversion between types: the string "true" or the number 1 is not a bool, and out keeps
    // its old value.
    if (value == nullptr || !value->IsBool())
        return false;
    out = value->GetBool();
    return true;
}

bool JSONParser::getString(const std::wstring& key, std::wstring& out)
{
    return getString(key.c_str(), out);
}

bool JSONParser::getString(const wchar_t* key, std::wstring& out)
{
    const WideJsonValue* value = findMember(key);
    if (value == nullptr || !value->IsString())
        return false;
    out = TextOf(*value);
    return true;
}

// Qualifies and Read are member-function pointers of the value, so each numeric getter is one type
// test plus one read, and out changes only when the test passes.
template <typename T, typename Qualifies, typename Read>
bool JSONParser::getNumber(const wchar_t* key, T& out, Qualifies qualifies, Read read)
{
    const WideJsonValue* value = findMember(key);
    if (value == nullptr || !(value->*qualifies)())
        return false;
    out = (value->*read)();
    return true;
}

bool JSONParser::getInt(const std::wstring& key, int& out)
{
    return getInt(key.c_str(), out);
}

bool JSONParser::getInt(const wchar_t* key, int& out)
{
    // IsInt is false outside int's range: 3000000000 fails here but passes getInt64 and getUInt.
    return getNumber(key, out, &WideJsonValue::IsInt, &WideJsonValue::GetInt);
}

bool JSONParser::getInt64(const std::wstring& key, int64_t& out)
{
    return getInt64(key.c_str(), out);
}

bool JSONParser::getInt64(const wchar_t* key, int64_t& out)
{
    return getNumber(key, out, &WideJsonValue::IsInt64, &WideJsonValue::GetInt64);
}

bool JSONParser::getUInt(const std::wstring& key, unsigned& out)
{
    return getUInt(key.c_str(), out);
}

bool JSONParser::getUInt(const wchar_t* key, unsigned& out)
{
    // A negative number such as -1 fails IsUint.
    return getNumber(key, out, &WideJsonValue::IsUint, &WideJsonValue::GetUint);
}

bool JSONParser::getUInt64(const std::wstring& key, uint64_t& out)
{
    return getUInt64(key.c_str(), out);
}

bool JSONParser::getUInt64(const wchar_t* key, uint64_t& out)
{
    return getNumber(key, out, &WideJsonValue::IsUint64, &WideJsonValue::GetUint64);
}

bool JSONParser::getDouble(const std::wstring& key, double& out)
{
    return getDouble(key.c_str(), out);
}

bool JSONParser::getDouble(const wchar_t* key, double& out)
{
    // IsDouble holds only for numbers stored as doubles, so a member written 5 fails and 5.0
    // passes.
    return getNumber(key, out, &WideJsonValue::IsDouble, &WideJsonValue::GetDouble);
}

// Appends to out without clearing it; when an element fails, those read before it stay in out and
// the result is false. Example: "ids" holding [{"id":1},{"id":2}] with memberName "id" gives 1 and
// 2 through getIntArray.
template <typename Element, typename Qualifies, typename Read>
bool JSONParser::getArray(const wchar_t* key, std::vector<Element>& out, const wchar_t* memberName,
                          Qualifies qualifies, Read read)
{
    const WideJsonValue* array = findMember(key);
    if (array == nullptr || !array->IsArray())
        return false;
    // A null or empty memberName reads the elements themselves.
    const bool byMember = !IsNullOrEmpty(memberName);
    for (const WideJsonValue& element : array->GetArray()) {
        const WideJsonValue* candidate = &element;
        if (byMember) {
            // An element that is no object has no member to give: it ends the walk.
            if (!element.IsObject())
                return false;
            const auto found = element.FindMember(memberName);
            // A missing member fails too: [{"id":1},{}] appends 1 and returns false.
            if (found == element.MemberEnd())
                return false;
            candidate = &found->value;
        }
        // One element of the wrong type, such as a string in an int array, ends the walk.
        if (!qualifies(*candidate))
            return false;
        out.push_back(read(*candidate));
    }
    return true;
}

bool JSONParser::getStringArray(const std::wstring& key, std::vector<std::wstring>& out,
                                const std::wstring& memberName)
{
    return getStringArray(key.c_str(), out, memberName.c_str());
}

bool JSONParser::getStringArray(const wchar_t* key, std::vector<std::wstring>& out, const wchar_t* memberName)
{
    return getArray(
        key, out, memberName, [](const WideJsonValue& value) { return value.IsString(); }, TextOf);
}

bool JSONParser::getIntArray(const std::wstring& key, std::vector<int>& out, const std::wstring& memberName)
{
    return getIntArray(key.c_str(), out, memberName.c_str());
}

bool JSONParser::getIntArray(const wchar_t* key, std::vector<int>& out, const wchar_t* memberName)
{
    return getArray(
        key, out, memberName, [](const WideJsonValue& value) { return value.IsInt(); },
        [](const WideJsonValue& value) { return value.GetInt(); });
}

bool JSONParser::getObjectArray(const std::wstring& key, std::vector<std::wstring>& out)
{
    return getObjectArray(key.c_str(), out);
}

bool JSONParser::getObjectArray(const wchar_t* key, std::vector<std::wstring>& out)
{
    const WideJsonValue* array = findMember(key);
    if (array == nullptr || !array->IsArray())
        return false;
    for (const WideJsonValue& element : array->GetArray()) {
        // A non-object element gives false after the objects before it were already appended to
        // out.
        if (!element.IsObject())
            return false;
        // Rebuilt member by member through the setters, so members of the same name collapse
        // into one, as they would in a document we build ourselves. The copy starts as an
        // object: an element without members must give "{}", not the text of a null root.
        JSONParser copy;
        copy.m_document->SetObject();
        // setString and setRawValue remove and re-append, so a repeated name ends up last:
        // {"a":1,"b":2,"a":3} becomes {"b":2,"a":3}. Values other than strings go through compact
        // text and are parsed again.
        for (const auto& member : element.GetObject()) {
            if (member.value.IsString())
                copy.setString(member.name.GetString(), member.value.GetString());
            else
                copy.setRawValue(member.name.GetString(), CompactText(member.value).c_str());
        }
        out.push_back(copy.serialize());
    }
    return true;
}

bool JSONParser::getValueText(const std::wstring& key, std::wstring& out)
{
    return getValueText(key.c_str(), out);
}

bool JSONParser::getValueText(const wchar_t* key, std::wstring& out)
{
    const WideJsonValue* value = findMember(key);
    if (value == nullptr)
        return false;
    // Null gives the empty text, so it reads the same as an empty string; strings give their text
    // without quotes, anything else compact JSON such as [1,2].
    if (value->IsNull())
        out.clear();
    else if (value->IsString())
        out = TextOf(*value);
    else
        out = CompactText(*value);
    return true;
}

void JSONParser::replaceMember(const wchar_t* key, WideJsonValue& value)
{
    // Copied into the document's allocator, so the stored name does not depend on the caller's
    // buffer.
    WideJsonValue name(key, allocator());
    // A non-object root, such as a parsed array, is replaced by an empty object and its content is
    // dropped.
    if (!m_document->IsObject())
        m_document->SetObject();
    const auto existing = m_document->FindMember(name);
    if (existing != m_document->MemberEnd())
        m_document->RemoveMember(existing);  // the last member moves into the gap
    // AddMember appends at the end and moves name and value in, leaving the caller's value null.
    m_document->AddMember(name, value, allocator());
}

void JSONParser::setBool(const std::wstring& key, bool value)
{
    setBool(key.c_str(), value);
}

void JSONParser::setBool(const wchar_t* key, bool value)
{
    if (key == nullptr)
        return;
    WideJsonValue stored(value);
    replaceMember(key, stored);
}

void JSONParser::setString(const std::wstring& key, const std::wstring& value)
{
    setString(key.c_str(), value.c_str());
}

void JSONParser::setString(const std::wstring& key, const wchar_t* value)
{
    setString(key.c_str(), value);
}

void JSONParser::setString(const wchar_t* key, const std::wstring& value)
{
    setString(key, value.c_str());
}

void JSONParser::setString(const wchar_t* key, const wchar_t* value)
{
    // A null value has no text to store; like a null key it changes nothing.
    if (key == nullptr || value == nullptr)
        return;
    // Copied into the document's allocator; the caller's text may go away afterwards.
    WideJsonValue stored(value, allocator());
    replaceMember(key, stored);
}

void JSONParser::setInt(const std::wstring& key, int value)
{
    setInt(key.c_str(), value);
}

void JSONParser::setInt(const wchar_t* key, int value)
{
    if (key == nullptr)
        return;
    WideJsonValue stored(value);
    replaceMember(key, stored);
}

void JSONParser::setInt64(const std::wstring& key, int64_t value)
{
    setInt64(key.c_str(), value);
}

void JSONParser::setInt64(const wchar_t* key, int64_t value)
{
    if (key == nullptr)
        return;
    WideJsonValue stored(value);
    replaceMember(key, stored);
}

void JSONParser::setUInt(const std::wstring& key, unsigned value)
{
    setUInt(key.c_str(), value);
}

void JSONParser::setUInt(const wchar_t* key, unsigned value)
{
    if (key == nullptr)
        return;
    WideJsonValue stored(value);
    replaceMember(key, stored);
}

void JSONParser::setUInt64(const std::wstring& key, uint64_t value)
{
    setUInt64(key.c_str(), value);
}

void JSONParser::setUInt64(const wchar_t* key, uint64_t value)
{
    if (key == nullptr)
        return;
    WideJsonValue stored(value);
    replaceMember(key, stored);
}

void JSONParser::setDouble(const std::wstring& key, double value)
{
    setDouble(key.c_str(), value);
}

void JSONParser::setDouble(const wchar_t* key, double value)
{
    if (key == nullptr)
        return;
    WideJsonValue stored(value);
    replaceMember(key, stored);
}

void JSONParser::setStringArray(const std::wstring& key, const std::vector<std::wstring>& values)
{
    setStringArray(key.c_str(), values);
}

void JSONParser::setStringArray(const wchar_t* key, const std::vector<std::wstring>& values)
{
    if (key == nullptr)
        return;
    // An empty vector still stores an empty array, replacing any earlier member.
    WideJsonValue array(rapidjson::kArrayType);
    for (const std::wstring& text : values)
        array.PushBack(WideJsonValue(text.c_str(), allocator()), allocator());
    replaceMember(key, array);
}

void JSONParser::setStringArray(const wchar_t* key, const std::vector<const wchar_t*>& values)
{
    if (key == nullptr)
        return;
    WideJsonValue array(rapidjson::kArrayType);
    for (const wchar_t* text : values) {
        // Null entries are skipped: "a", null, "b" stores ["a","b"].
        if (text != nullptr)
            array.PushBack(WideJsonValue(text, allocator()), allocator());
    }
    replaceMember(key, array);
}

// Gives the member's array, creating an empty one at the end when the key is missing; a member of
// another type gives null and stays untouched.
WideJsonValue* JSONParser::arrayForAppend(const wchar_t* key)
{
    if (!m_document->IsObject())
        m_document->SetObject();
    auto found = m_document->FindMember(key);
    if (found == m_document->MemberEnd()) {
        m_document->AddMember(WideJsonValue(key, allocator()), WideJsonValue(rapidjson::kArrayType), allocator());
        // AddMember appends, so the new member is the last one.
        return &(m_document->MemberEnd() - 1)->value;
    }
    return found->value.IsArray() ? &found->value : nullptr;
}

void JSONParser::appendArrayElement(const std::wstring& key, const std::wstring& text,
                                    const std::wstring& memberValue)
{
    appendArrayElement(key.c_str(), text.c_str(), memberValue.c_str());
}

void JSONParser::appendArrayElement(const wchar_t* key, const wchar_t* text, const wchar_t* memberValue)
{
    if (key == nullptr || text == nullptr)
        return;
    WideJsonValue* array = arrayForAppend(key);
    if (array == nullptr)
        return;
    WideJsonValue element;
    // An empty or null memberValue appends the text as a string; otherwise an object with one
    // member: ("tags","id","7") appends {"id":"7"}.
    if (IsNullOrEmpty(memberValue)) {
        element.SetString(text, allocator());
    }
    else {
        element.SetObject();
        element.AddMember(WideJsonValue(text, allocator()), WideJsonValue(memberValue, allocator()), allocator());
    }
    array->PushBack(element, allocator());
}

// On a null or unparsable text out is untouched and the result is false.
bool JSONParser::parseDetached(const wchar_t* json, WideJsonValue& out)
{
    if (json == nullptr)
        return false;
    // Shares this document's pool, so the parsed value can move in without a copy.
    WideJsonDocument parsed(&allocator(), kParseStackBytes);
    if (!ParsedWhole(parsed, [&] { parsed.Parse<kJsonParseFlags>(json); }))
        return false;
    // Swap hands the parsed root to out, leaving the temporary document null.
    out.Swap(parsed);
    return true;
}

void JSONParser::setRawValue(const wchar_t* key, const wchar_t* json)
{
    if (key == nullptr)
        return;
    WideJsonValue value;
    // Text that does not parse leaves any existing member as it was.
    if (parseDetached(json, value))
        replaceMember(key, value);
}

void JSONParser::appendRawValue(const wchar_t* key, const wchar_t* json)
{
    if (key == nullptr)
        return;
    WideJsonValue value;
    if (!parseDetached(json, value))
        return;
    // Appends only when the key is missing or already holds an array.
    if (WideJsonValue* array = arrayForAppend(key))
        array->PushBack(value, allocator());
}

void JSONParser::clear()
{
    // Only members go; a non-object root such as an array stays as it is.
    if (m_document->IsObject())
        m_document->RemoveAllMembers();
}

bool JSONParser::isEmpty()
{
    // True for any non-object root, e.g. after parse of "[1]", as well as for an object without
    // members.
    return !(m_document->IsObject() && m_document->MemberCount() > 0);
}

}  // namespace Halden
