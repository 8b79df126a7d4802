#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace SettingsManagerStandIn {

// The manager's properties, by case-sensitive name. Non-volatile values are REG_BINARY values
// (the exact UTF-16LE units) named enc(name) under SettingsManager\Properties, read uncached
// under the component's lock so that every process sees every write whole; volatile values
// stay in this process. A name lives in one place: setting it moves it there.
class PropertyStore {
public:
    bool Set(const std::wstring& name, const std::wstring& value, bool isVolatile);
    std::optional<std::wstring> Get(const std::wstring& name);
    // True when the property existed.
    bool Remove(const std::wstring& name);
    // Every property whose name starts with the prefix, by name.
    std::map<std::wstring, std::wstring> Matching(const std::wstring& prefix);

private:
    std::map<std::wstring, std::wstring> Persisted();

    std::mutex m_lock;
    std::map<std::wstring, std::wstring> m_volatile;
};

}  // namespace SettingsManagerStandIn
