#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "RapidJsonConfig.h"

namespace Halden {

// The settings-manager client's JSON document: a keyed view of a root object that the
// formatter owns by value. Nested objects travel as formatters (deep copies), string values
// keep embedded NUL characters, and keys are used up to their first NUL. Setting a member
// that exists removes it first (the last member moves into its place) and appends the new
// one. While the root is not an object (after a parse that answered false) getters find
// nothing and setters change nothing. One thread at a time.
class JSONFormatter {
public:
    JSONFormatter();
    JSONFormatter(const JSONFormatter& other);
    JSONFormatter& operator=(const JSONFormatter& other);
    virtual ~JSONFormatter();

    // True when the text is one JSON object; any other text leaves its value (or null) as root.
    virtual bool parse(const std::wstring& text);
    // The root as compact JSON.
    virtual std::wstring toString() const;

    virtual bool getString(const std::wstring& key, std::wstring& out) const;
    virtual bool getBool(const std::wstring& key, bool& out) const;
    virtual bool getInt(const std::wstring& key, int& out) const;
    virtual bool getUInt(const std::wstring& key, unsigned& out) const;
    virtual bool getInt64(const std::wstring& key, int64_t& out) const;
    virtual bool getUInt64(const std::wstring& key, uint64_t& out) const;
    virtual bool getDouble(const std::wstring& key, double& out) const;
    // A missing member answers true and adds nothing; elements are appended to `out`.
    virtual bool getStringArray(const std::wstring& key, std::vector<std::wstring>& out) const;
    virtual bool getObject(const std::wstring& key, JSONFormatter& out) const;
    // A missing member answers true and adds nothing; elements are appended to `out`.
    virtual bool getObjectArray(const std::wstring& key, std::vector<JSONFormatter>& out) const;

    virtual void setString(const std::wstring& key, const std::wstring& value);
    virtual void setBool(const std::wstring& key, bool value);
    virtual void setInt(const std::wstring& key, int value);
    virtual void setUInt(const std::wstring& key, unsigned value);
    virtual void setInt64(const std::wstring& key, int64_t value);
    virtual void setUInt64(const std::wstring& key, uint64_t value);
    // JSON has no NaN or infinity: such a value is stored as null.
    virtual void setDouble(const std::wstring& key, double value);
    virtual void setStringArray(const std::wstring& key, const std::vector<std::wstring>& values);
    // Appends to the member's array, making it (empty, at the end) when missing; a member
    // that holds something else is left alone.
    virtual void appendString(const std::wstring& key, const std::wstring& text);
    virtual void setObject(const std::wstring& key, const JSONFormatter& other);
    virtual void setObjectArray(const std::wstring& key, const std::vector<JSONFormatter>& values);
    virtual void appendObject(const std::wstring& key, const JSONFormatter& other);
    // The core of every setter: both values must live in this document's allocator and are
    // moved in. Returns the root.
    virtual WideJsonValue& setValue(WideJsonValue& key, WideJsonValue& value);

private:
    using Allocator = WideJsonDocument::AllocatorType;

    const WideJsonValue* findMember(const std::wstring& key) const;
    // The array that appends go to, made when missing; null when the root is not an object
    // or the member holds something else.
    WideJsonValue* arrayForAppend(const std::wstring& key);
    WideJsonValue keyValue(const std::wstring& key);
    template <typename T, typename Qualifies, typename Read>
    bool getNumber(const std::wstring& key, T& out, Qualifies qualifies, Read read) const;
    template <typename T>
    void setScalar(const std::wstring& key, T value);

    Allocator& allocator() { return m_document.GetAllocator(); }

    WideJsonDocument m_document;
};

// The formatter's compact text; request bodies are written through it.
std::wstring ToString(const JSONFormatter& formatter);

}  // namespace Halden
