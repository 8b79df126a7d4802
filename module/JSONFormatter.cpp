#include "JSONFormatter.h"

#include <cmath>

#include "JsonValueWalker.h"

namespace Halden {

namespace {

// Initial parse stack of every document.
constexpr size_t kParseStackBytes = 1024;

using StringBuffer = rapidjson::GenericStringBuffer<WideJsonEncoding>;
using StringWriter = rapidjson::Writer<StringBuffer, WideJsonEncoding, WideJsonEncoding>;

// Passes a walk on to a document that builds a value from it, copying every string into the
// document's allocator (a document keeps a plain reference to strings handed over without
// the copy flag).
class CopyingBuilder {
public:
    explicit CopyingBuilder(WideJsonDocument& document) : m_document(document) {}

    bool Null() { return m_document.Null(); }
    bool Bool(bool value) { return m_document.Bool(value); }
    bool Int(int value) { return m_document.Int(value); }
    bool Uint(unsigned value) { return m_document.Uint(value); }
    bool Int64(int64_t value) { return m_document.Int64(value); }
    bool Uint64(uint64_t value) { return m_document.Uint64(value); }
    bool Double(double value) { return m_document.Double(value); }
    bool String(const wchar_t* text, rapidjson::SizeType length, bool) { return m_document.String(text, length, true); }
    bool Key(const wchar_t* text, rapidjson::SizeType length, bool) { return m_document.Key(text, length, true); }
    bool StartObject() { return m_document.StartObject(); }
    bool EndObject(rapidjson::SizeType count) { return m_document.EndObject(count); }
    bool StartArray() { return m_document.StartArray(); }
    bool EndArray(rapidjson::SizeType count) { return m_document.EndArray(count); }

private:
    WideJsonDocument& m_document;
};

// A deep copy of `source` in `allocator`. RapidJSON's own copy recurses once per level, and
// values parsed from other processes may nest far deeper than the stack could follow, so the
// copy is built from an iterative walk.
WideJsonValue DeepCopy(const WideJsonValue& source, WideJsonDocument::AllocatorType& allocator)
{
    WideJsonDocument copy(&allocator, kParseStackBytes);
    auto generate = [&source](WideJsonDocument& document) {
        CopyingBuilder builder(document);
        return WalkJsonValue(source, builder);
    };
    copy.Populate(generate);
    WideJsonValue value;
    value.Swap(copy);
    return value;
}

// The document as the value it holds: swapping it exchanges the root, not the allocators.
WideJsonValue& RootOf(WideJsonDocument& document)
{
    return document;
}

// A string value's text up to its first NUL character.
std::wstring TextUpToNul(const WideJsonValue& value)
{
    return std::wstring(value.GetString());
}

}  // namespace

JSONFormatter::JSONFormatter() : m_document(nullptr, kParseStackBytes)
{
    m_document.SetObject();
}

JSONFormatter::JSONFormatter(const JSONFormatter& other) : m_document(nullptr, kParseStackBytes)
{
    WideJsonValue root = DeepCopy(other.m_document, allocator());
    RootOf(m_document).Swap(root);
}

JSONFormatter& JSONFormatter::operator=(const JSONFormatter& other)
{
    if (this != &other) {
        JSONFormatter copy(other);
        m_document.Swap(copy.m_document);
    }
    return *this;
}

JSONFormatter::~JSONFormatter() = default;

bool JSONFormatter::parse(const std::wstring& text)
{
    m_document.SetNull();
    // A NUL inside the text is no white space: the text is not one JSON value.
    if (text.find(L'\0') != std::wstring::npos)
        return false;
    // A failed parse leaves the root as it was, that is null. An escaped lone low surrogate
    // ("\uDC00") fails an encoder check inside RapidJSON instead of a parse rule; the check
    // throws, and that text is refused like any other that does not parse.
    try {
        m_document.Parse<kJsonParseFlags>(text.c_str());
    } catch (const JsonAssertionError&) {
        m_document.SetNull();
        return false;
    }
    return !m_document.HasParseError() && m_document.IsObject();
}

std::wstring JSONFormatter::toString() const
{
    StringBuffer buffer;
    StringWriter writer(buffer);
    WalkJsonValue(m_document, writer);
    return std::wstring(buffer.GetString(), buffer.GetSize() / sizeof(wchar_t));
}

const WideJsonValue* JSONFormatter::findMember(const std::wstring& key) const
{
    if (!m_document.IsObject())
        return nullptr;
    const auto found = m_document.FindMember(key.c_str());
    return found == m_document.MemberEnd() ? nullptr : &found->value;
}

bool JSONFormatter::getString(const std::wstring& key, std::wstring& out) const
{
    const WideJsonValue* value = findMember(key);
    if (value == nullptr || !value->IsString())
        return false;
    out.assign(value->GetString(), value->GetStringLength());
    return true;
}

bool JSONFormatter::getBool(const std::wstring& key, bool& out) const
{
    const WideJsonValue* value = findMember(key);
    if (value == nullptr || !value->IsBool())
        return false;
    out = value->GetBool();
    return true;
}

template <typename T, typename Qualifies, typename Read>
bool JSONFormatter::getNumber(const std::wstring& key, T& out, Qualifies qualifies, Read read) const
{
    const WideJsonValue* value = findMember(key);
    if (value == nullptr || !(value->*qualifies)())
        return false;
    out = (value->*read)();
    return true;
}

bool JSONFormatter::getInt(const std::wstring& key, int& out) const
{
    return getNumber(key, out, &WideJsonValue::IsInt, &WideJsonValue::GetInt);
}

bool JSONFormatter::getUInt(const std::wstring& key, unsigned& out) const
{
    return getNumber(key, out, &WideJsonValue::IsUint, &WideJsonValue::GetUint);
}

bool JSONFormatter::getInt64(const std::wstring& key, int64_t& out) const
{
    return getNumber(key, out, &WideJsonValue::IsInt64, &WideJsonValue::GetInt64);
}

bool JSONFormatter::getUInt64(const std::wstring& key, uint64_t& out) const
{
    return getNumber(key, out, &WideJsonValue::IsUint64, &WideJsonValue::GetUint64);
}

bool JSONFormatter::getDouble(const std::wstring& key, double& out) const
{
    return getNumber(key, out, &WideJsonValue::IsDouble, &WideJsonValue::GetDouble);
}

bool JSONFormatter::getStringArray(const std::wstring& key, std::vector<std::wstring>& out) const
{
    if (!m_document.IsObject())
        return false;
    const WideJsonValue* array = findMember(key);
    if (array == nullptr)
        return true;
    if (!array->IsArray())
        return false;
    for (const WideJsonValue& element : array->GetArray()) {
        if (!element.IsString())
            return false;
        out.push_back(TextUpToNul(element));
    }
    return true;
}

bool JSONFormatter::getObject(const std::wstring& key, JSONFormatter& out) const
{
    const WideJsonValue* value = findMember(key);
    if (value == nullptr || !value->IsObject())
        return false;
    // Copied before out's root goes: out may be this formatter.
    WideJsonValue copy = DeepCopy(*value, out.allocator());
    RootOf(out.m_document).Swap(copy);
    return true;
}

bool JSONFormatter::getObjectArray(const std::wstring& key, std::vector<JSONFormatter>& out) const
{
    if (!m_document.IsObject())
        return false;
    const WideJsonValue* array = findMember(key);
    if (array == nullptr)
        return true;
    if (!array->IsArray())
        return false;
    for (const WideJsonValue& element : array->GetArray()) {
        if (!element.IsObject())
            return false;
        JSONFormatter& copy = out.emplace_back();
        WideJsonValue root = DeepCopy(element, copy.allocator());
        RootOf(copy.m_document).Swap(root);
    }
    return true;
}

WideJsonValue JSONFormatter::keyValue(const std::wstring& key)
{
    return WideJsonValue(key.c_str(), allocator());
}

WideJsonValue& JSONFormatter::setValue(WideJsonValue& key, WideJsonValue& value)
{
    if (!m_document.IsObject())
        return m_document;
    const auto existing = m_document.FindMember(key);
    if (existing != m_document.MemberEnd())
        m_document.RemoveMember(existing);  // the last member moves into the gap
    m_document.AddMember(key, value, allocator());
    return m_document;
}

void JSONFormatter::setString(const std::wstring& key, const std::wstring& value)
{
    WideJsonValue name = keyValue(key);
    WideJsonValue stored(value.data(), static_cast<rapidjson::SizeType>(value.size()), allocator());
    setValue(name, stored);
}

template <typename T>
void JSONFormatter::setScalar(const std::wstring& key, T value)
{
    WideJsonValue name = keyValue(key);
    WideJsonValue stored(value);
    setValue(name, stored);
}

void JSONFormatter::setBool(const std::wstring& key, bool value)
{
    setScalar(key, value);
}

void JSONFormatter::setInt(const std::wstring& key, int value)
{
    setScalar(key, value);
}

void JSONFormatter::setUInt(const std::wstring& key, unsigned value)
{
    setScalar(key, value);
}

void JSONFormatter::setInt64(const std::wstring& key, int64_t value)
{
    setScalar(key, value);
}

void JSONFormatter::setUInt64(const std::wstring& key, uint64_t value)
{
    setScalar(key, value);
}

void JSONFormatter::setDouble(const std::wstring& key, double value)
{
    // RapidJSON's writer refuses these halfway through the text; null keeps it valid JSON.
    if (!std::isfinite(value)) {
        WideJsonValue name = keyValue(key);
        WideJsonValue null;
        setValue(name, null);
        return;
    }
    setScalar(key, value);
}

void JSONFormatter::setStringArray(const std::wstring& key, const std::vector<std::wstring>& values)
{
    WideJsonValue name = keyValue(key);
    WideJsonValue array(rapidjson::kArrayType);
    for (const std::wstring& text : values)
        array.PushBack(WideJsonValue(text.c_str(), allocator()), allocator());
    setValue(name, array);
}

WideJsonValue* JSONFormatter::arrayForAppend(const std::wstring& key)
{
    if (!m_document.IsObject())
        return nullptr;
    auto found = m_document.FindMember(key.c_str());
    if (found == m_document.MemberEnd()) {
        m_document.AddMember(keyValue(key), WideJsonValue(rapidjson::kArrayType), allocator());
        return &(m_document.MemberEnd() - 1)->value;
    }
    return found->value.IsArray() ? &found->value : nullptr;
}

void JSONFormatter::appendString(const std::wstring& key, const std::wstring& text)
{
    if (WideJsonValue* array = arrayForAppend(key))
        array->PushBack(WideJsonValue(text.c_str(), allocator()), allocator());
}

void JSONFormatter::setObject(const std::wstring& key, const JSONFormatter& other)
{
    WideJsonValue copy = DeepCopy(other.m_document, allocator());
    WideJsonValue name = keyValue(key);
    setValue(name, copy);
}

void JSONFormatter::setObjectArray(const std::wstring& key, const std::vector<JSONFormatter>& values)
{
    WideJsonValue array(rapidjson::kArrayType);
    for (const JSONFormatter& value : values)
        array.PushBack(DeepCopy(value.m_document, allocator()), allocator());
    WideJsonValue name = keyValue(key);
    setValue(name, array);
}

void JSONFormatter::appendObject(const std::wstring& key, const JSONFormatter& other)
{
    // Copied before the array is made: other may be this formatter.
    WideJsonValue copy = DeepCopy(other.m_document, allocator());
    if (WideJsonValue* array = arrayForAppend(key))
        array->PushBack(copy, allocator());
}

std::wstring ToString(const JSONFormatter& formatter)
{
    return formatter.toString();
}

}  // namespace Halden
