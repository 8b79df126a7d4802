#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "RapidJsonConfig.h"

namespace Halden {

// A JSON document for bus payloads: a flat, key-addressed view of a root object over
// RapidJSON's UTF-16 document, with typed getters and setters by member name, arrays, raw
// JSON values, and text and file forms. Getters never convert between types. Setting a
// member that exists removes it first (the last member moves into its place) and appends the
// new one. One thread at a time; each user makes its own document for one message.
class JSONParser {
public:
    JSONParser();
    virtual ~JSONParser();
    JSONParser(const JSONParser&) = delete;
    JSONParser& operator=(const JSONParser&) = delete;

    virtual bool parse(const std::wstring& text);
    virtual bool parse(const wchar_t* text);
    virtual bool parseFile(FILE* stream);
    virtual std::wstring serialize();
    virtual void writeFile(FILE* stream);

    virtual bool getBool(const std::wstring& key, bool& out);
    virtual bool getBool(const wchar_t* key, bool& out);
    virtual bool getString(const std::wstring& key, std::wstring& out);
    virtual bool getString(const wchar_t* key, std::wstring& out);
    virtual bool getInt(const std::wstring& key, int& out);
    virtual bool getInt(const wchar_t* key, int& out);
    virtual bool getInt64(const std::wstring& key, int64_t& out);
    virtual bool getInt64(const wchar_t* key, int64_t& out);
    virtual bool getUInt(const std::wstring& key, unsigned& out);
    virtual bool getUInt(const wchar_t* key, unsigned& out);
    virtual bool getUInt64(const std::wstring& key, uint64_t& out);
    virtual bool getUInt64(const wchar_t* key, uint64_t& out);
    virtual bool getDouble(const std::wstring& key, double& out);
    virtual bool getDouble(const wchar_t* key, double& out);
    virtual bool getStringArray(const std::wstring& key, std::vector<std::wstring>& out,
                                const std::wstring& memberName);
    virtual bool getStringArray(const wchar_t* key, std::vector<std::wstring>& out, const wchar_t* memberName);
    virtual bool getObjectArray(const std::wstring& key, std::vector<std::wstring>& out);
    virtual bool getObjectArray(const wchar_t* key, std::vector<std::wstring>& out);
    virtual bool getIntArray(const std::wstring& key, std::vector<int>& out, const std::wstring& memberName);
    virtual bool getIntArray(const wchar_t* key, std::vector<int>& out, const wchar_t* memberName);
    virtual bool getValueText(const std::wstring& key, std::wstring& out);
    virtual bool getValueText(const wchar_t* key, std::wstring& out);

    virtual void setBool(const std::wstring& key, bool value);
    virtual void setBool(const wchar_t* key, bool value);
    virtual void setString(const std::wstring& key, const std::wstring& value);
    virtual void setString(const std::wstring& key, const wchar_t* value);
    virtual void setString(const wchar_t* key, const std::wstring& value);
    virtual void setString(const wchar_t* key, const wchar_t* value);
    virtual void setInt(const std::wstring& key, int value);
    virtual void setInt(const wchar_t* key, int value);
    virtual void setInt64(const std::wstring& key, int64_t value);
    virtual void setInt64(const wchar_t* key, int64_t value);
    virtual void setUInt(const std::wstring& key, unsigned value);
    virtual void setUInt(const wchar_t* key, unsigned value);
    virtual void setUInt64(const std::wstring& key, uint64_t value);
    virtual void setUInt64(const wchar_t* key, uint64_t value);
    virtual void setDouble(const std::wstring& key, double value);
    virtual void setDouble(const wchar_t* key, double value);
    virtual void setStringArray(const std::wstring& key, const std::vector<std::wstring>& values);
    virtual void setStringArray(const wchar_t* key, const std::vector<std::wstring>& values);
    virtual void setStringArray(const wchar_t* key, const std::vector<const wchar_t*>& values);
    virtual void appendArrayElement(const std::wstring& key, const std::wstring& text, const std::wstring& memberValue);
    virtual void appendArrayElement(const wchar_t* key, const wchar_t* text, const wchar_t* memberValue);
    virtual void setRawValue(const wchar_t* key, const wchar_t* json);
    virtual void appendRawValue(const wchar_t* key, const wchar_t* json);
    virtual void clear();
    virtual bool isEmpty();

private:
    using Allocator = WideJsonDocument::AllocatorType;

    // The member's value when the root is an object holding it (the first one of that name).
    const WideJsonValue* findMember(const wchar_t* key) const;
    // The setter core: replaces (or adds) the member with the value, which must live in this
    // document's allocator.
    void replaceMember(const wchar_t* key, WideJsonValue& value);
    // The array that appends go to: made (empty, at the end) when missing; null when the
    // member exists but holds no array.
    WideJsonValue* arrayForAppend(const wchar_t* key);
    // Parses into a value of this document's allocator; false on a parse error.
    bool parseDetached(const wchar_t* json, WideJsonValue& out);

    template <typename T, typename Qualifies, typename Read>
    bool getNumber(const wchar_t* key, T& out, Qualifies qualifies, Read read);
    template <typename Element, typename Qualifies, typename Read>
    bool getArray(const wchar_t* key, std::vector<Element>& out, const wchar_t* memberName, Qualifies qualifies,
                  Read read);

    Allocator& allocator() { return m_document->GetAllocator(); }

    std::shared_ptr<WideJsonDocument> m_document;
};

}  // namespace Halden
