/*
 * Declares the settings manager only as an abstract interface: every member is pure virtual, so
 * callers hold an implementation through a pointer or reference, and a test can supply its own.
 * Setters, getters, removers and subscriptions each come as a single-name form and a batch or
 * prefix form; batch forms answer a ResultMap that keys a bool by property name, while single
 * forms answer one bool. The volatile setters mirror the plain ones overload for overload.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Halden {

// The framework's settings manager as its clients see it: named text properties, set, read
// and removed one at a time or in batches, plus notifications of changes. Typed overloads
// convert to and from text. Every request blocks until the answer or its deadline (the
// time-out plus a grace of one second).
class SettingsManager {
public:
    using Timeout = std::chrono::milliseconds;
    using NameList = std::vector<std::wstring>;
    using ValueMap = std::unordered_map<std::wstring, std::wstring>;
    using ResultMap = std::unordered_map<std::wstring, bool>;
    using NameHandler = std::function<void(const std::wstring& name)>;
    using ValueHandler = std::function<void(const std::wstring& name, const std::wstring& value)>;
    using NameFilter = std::function<bool(const std::wstring& name)>;

    // Virtual, so deleting an implementation through this interface runs the implementation's
    // destructor.
    virtual ~SettingsManager() = default;

    // Each arithmetic type has its own overload, so a call picks an exact match instead of an
    // ambiguous conversion; a std::chrono::seconds time-out converts to milliseconds when passed.
    virtual bool setProperty(const std::wstring& name, double value, const Timeout& timeout) = 0;
    virtual bool setProperty(const std::wstring& name, unsigned int value, const Timeout& timeout) = 0;
    virtual bool setProperty(const std::wstring& name, unsigned long long value, const Timeout& timeout) = 0;
    // On Windows, unsigned long has the same width as unsigned int but is a distinct type, so it
    // needs an overload of its own.
    virtual bool setProperty(const std::wstring& name, unsigned long value, const Timeout& timeout) = 0;
    virtual bool setProperty(const std::wstring& name, long long value, const Timeout& timeout) = 0;
    virtual bool setProperty(const std::wstring& name, int value, const Timeout& timeout) = 0;
    virtual bool setProperty(const std::wstring& name, bool value, const Timeout& timeout) = 0;
    // Without this overload, a wide string literal would choose the bool overload, since
    // pointer-to-bool is a standard conversion and building a std::wstring is user-defined.
    virtual bool setProperty(const std::wstring& name, const wchar_t* value, const Timeout& timeout) = 0;
    virtual bool setProperty(const std::wstring& name, const std::wstring& value, const Timeout& timeout) = 0;
    virtual ResultMap setProperties(const ValueMap& values, const Timeout& timeout) = 0;

    virtual bool setVolatileProperty(const std::wstring& name, double value, const Timeout& timeout) = 0;
    virtual bool setVolatileProperty(const std::wstring& name, unsigned int value, const Timeout& timeout) = 0;
    virtual bool setVolatileProperty(const std::wstring& name, unsigned long long value, const Timeout& timeout) = 0;
    virtual bool setVolatileProperty(const std::wstring& name, unsigned long value, const Timeout& timeout) = 0;
    virtual bool setVolatileProperty(const std::wstring& name, long long value, const Timeout& timeout) = 0;
    virtual bool setVolatileProperty(const std::wstring& name, int value, const Timeout& timeout) = 0;
    virtual bool setVolatileProperty(const std::wstring& name, bool value, const Timeout& timeout) = 0;
    virtual bool setVolatileProperty(const std::wstring& name, const wchar_t* value, const Timeout& timeout) = 0;
    virtual bool setVolatileProperty(const std::wstring& name, const std::wstring& value, const Timeout& timeout) = 0;
    virtual ResultMap setVolatileProperties(const ValueMap& values, const Timeout& timeout) = 0;

    // No const wchar_t* form exists, because a read needs a writable target; text comes back in a
    // std::wstring.
    virtual bool getProperty(const std::wstring& name, double& value, const Timeout& timeout) = 0;
    virtual bool getProperty(const std::wstring& name, unsigned int& value, const Timeout& timeout) = 0;
    virtual bool getProperty(const std::wstring& name, unsigned long long& value, const Timeout& timeout) = 0;
    virtual bool getProperty(const std::wstring& name, unsigned long& value, const Timeout& timeout) = 0;
    virtual bool getProperty(const std::wstring& name, long long& value, const Timeout& timeout) = 0;
    virtual bool getProperty(const std::wstring& name, int& value, const Timeout& timeout) = 0;
    virtual bool getProperty(const std::wstring& name, bool& value, const Timeout& timeout) = 0;
    virtual bool getProperty(const std::wstring& name, std::wstring& value, const Timeout& timeout) = 0;
    // Found values are written into `values`; the ResultMap holds a bool for each requested name.
    virtual ResultMap getProperties(const NameList& names, ValueMap& values, const Timeout& timeout) = 0;
    // The prefix reads answer one bool, even for a list of prefixes, while
    // removePropertiesByPrefix answers per prefix.
    virtual bool getPropertiesByPrefix(const NameList& prefixes, ValueMap& values, const Timeout& timeout) = 0;
    virtual bool getPropertiesByPrefix(const std::wstring& prefix, ValueMap& values, const Timeout& timeout) = 0;

    virtual bool removeProperty(const std::wstring& name, const Timeout& timeout) = 0;
    virtual ResultMap removeProperties(const NameList& names, const Timeout& timeout) = 0;
    virtual ResultMap removePropertiesByPrefix(const NameList& prefixes, const Timeout& timeout) = 0;
    virtual bool removePropertiesByPrefix(const std::wstring& prefix, const Timeout& timeout) = 0;

    // A NameHandler receives only the property's name, so a handler that needs the value must read
    // it again; the prefix form hands over the value as well.
    virtual bool subscribePropertySet(NameHandler handler, const std::wstring& name) = 0;
    virtual bool subscribePropertySet(NameHandler handler) = 0;
    virtual bool subscribePropertySetByPrefix(ValueHandler handler, const std::wstring& prefix) = 0;
    // Removal of a subscription is declared only for the prefix forms, keyed by the same prefix.
    virtual bool unsubscribePropertySetByPrefix(const std::wstring& prefix) = 0;
    virtual bool subscribePropertyDeleteByPrefix(NameHandler handler, const std::wstring& prefix) = 0;
    virtual bool unsubscribePropertyDeleteByPrefix(const std::wstring& prefix) = 0;
    virtual bool subscribePropertyRemoved(NameHandler handler, const std::wstring& name) = 0;
    virtual bool subscribePropertyRemoved(NameHandler handler) = 0;
};

}  // namespace Halden
