/*
 * Keeps the settings manager's properties: persistent ones as registry values under the
 * component's Properties key, volatile ones in an in-process map. Every public method takes
 * m_lock, and every method takes the component's named mutex around registry access. The registry
 * is read afresh on each call. Value names are Enc of the property name, and Decode turns them
 * back when listing. Values are the raw UTF-16 units of the text, with no terminator.
 */
#include "PropertyStore.h"

#include <windows.h>

#include <vector>

#include "common/Enc.h"
#include "common/NamedMutexLock.h"
#include "common/Registry.h"

namespace SettingsManagerStandIn {
namespace {

constexpr wchar_t kComponent[] = L"SettingsManager";
constexpr wchar_t kProperties[] = L"Properties";

int HexDigit(wchar_t c)
{
    // Only uppercase hex digits count, so a value name holding "~00e9" does not decode and is
    // skipped.
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

// The name that Enc turned into `encoded`; nullopt for a value name Enc cannot have made.
std::optional<std::wstring> Decode(const std::wstring& encoded)
{
    // A lone tilde stands for the empty property name.
    if (encoded == L"~")
        return std::wstring();
    std::wstring name;
    for (size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != L'~') {
            name += encoded[i];
            continue;
        }
        // Four digits must follow the tilde. In "ab~12", i is 2 and i + 4 = 6 ≥ 5, so the name is
        // rejected.
        if (i + 4 >= encoded.size())
            return std::nullopt;
        unsigned unit = 0;
        for (size_t k = 1; k <= 4; ++k) {
            const int digit = HexDigit(encoded[i + k]);
            if (digit < 0)
                return std::nullopt;
            unit = unit * 16 + static_cast<unsigned>(digit);
        }
        name += static_cast<wchar_t>(unit);
        // Skips the four digits; the loop's ++i then moves past the last one.
        i += 4;
    }
    return name;
}

std::vector<BYTE> Bytes(const std::wstring& text)
{
    const auto* data = reinterpret_cast<const BYTE*>(text.data());
    // Stores no terminator, so an empty value becomes zero bytes.
    return std::vector<BYTE>(data, data + text.size() * sizeof(wchar_t));
}

std::wstring Text(const Standins::Registry::RawValue& raw)
{
    // An odd trailing byte is dropped by the integer division.
    return std::wstring(reinterpret_cast<const wchar_t*>(raw.data.data()), raw.data.size() / sizeof(wchar_t));
}

std::wstring PropertiesPath()
{
    return Standins::Registry::ComponentPath(kComponent, kProperties);
}

}  // namespace

bool PropertyStore::Set(const std::wstring& name, const std::wstring& value, bool isVolatile)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // m_lock is always taken before the named mutex, which keeps threads of this process from
    // deadlocking each other.
    Standins::NamedMutexLock lock(Standins::ComponentMutexName(kComponent));
    Standins::UniqueRegKey key;
    // The key is created even for a volatile set, because a persisted copy must be deleted. If
    // creation fails, nothing is stored, volatile value included.
    if (Standins::Registry::Create(PropertiesPath(), key) != ERROR_SUCCESS)
        return false;
    const std::wstring valueName = Standins::Enc(name);
    if (isVolatile) {
        // The delete's result is ignored, since the value usually does not exist.
        RegDeleteValueW(key.get(), valueName.c_str());
        m_volatile[name] = value;
        return true;
    }
    // Dropping the volatile copy matters because Get prefers it and would otherwise hide the value
    // just written.
    m_volatile.erase(name);
    return Standins::Registry::SetBinary(key.get(), valueName.c_str(), Bytes(value)) == ERROR_SUCCESS;
}

std::optional<std::wstring> PropertyStore::Get(const std::wstring& name)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // A volatile value is answered without touching the registry or the named mutex.
    const auto found = m_volatile.find(name);
    if (found != m_volatile.end())
        return found->second;
    Standins::NamedMutexLock lock(Standins::ComponentMutexName(kComponent));
    Standins::UniqueRegKey key;
    if (Standins::Registry::Open(PropertiesPath(), KEY_READ, key) != ERROR_SUCCESS)
        return std::nullopt;
    Standins::Registry::RawValue raw;
    if (Standins::Registry::Query(key.get(), Standins::Enc(name).c_str(), raw) != ERROR_SUCCESS ||
        raw.type != REG_BINARY)
        return std::nullopt;
    return Text(raw);
}

bool PropertyStore::Remove(const std::wstring& name)
{
    std::lock_guard<std::mutex> guard(m_lock);
    bool existed = m_volatile.erase(name) != 0;
    Standins::NamedMutexLock lock(Standins::ComponentMutexName(kComponent));
    Standins::UniqueRegKey key;
    if (Standins::Registry::Open(PropertiesPath(), KEY_SET_VALUE, key) == ERROR_SUCCESS)
        existed = RegDeleteValueW(key.get(), Standins::Enc(name).c_str()) == ERROR_SUCCESS || existed;
    return existed;
}

std::map<std::wstring, std::wstring> PropertyStore::Persisted()
{
    // Takes no m_lock because Matching calls it with m_lock held, and std::mutex is not recursive.
    std::map<std::wstring, std::wstring> properties;
    Standins::NamedMutexLock lock(Standins::ComponentMutexName(kComponent));
    Standins::UniqueRegKey key;
    if (Standins::Registry::Open(PropertiesPath(), KEY_READ, key) != ERROR_SUCCESS)
        return properties;
    for (const std::wstring& valueName : Standins::Registry::ValueNames(key.get())) {
        // Value names that Decode rejects, and values that are not REG_BINARY, are left out.
        const std::optional<std::wstring> name = Decode(valueName);
        Standins::Registry::RawValue raw;
        if (name && Standins::Registry::Query(key.get(), valueName.c_str(), raw) == ERROR_SUCCESS &&
            raw.type == REG_BINARY)
            properties[*name] = Text(raw);
    }
    return properties;
}

std::map<std::wstring, std::wstring> PropertyStore::Matching(const std::wstring& prefix)
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::map<std::wstring, std::wstring> all = Persisted();
    // A volatile value overrides a persisted one with the same name.
    for (const auto& [name, value] : m_volatile)
        all[name] = value;
    std::map<std::wstring, std::wstring> matching;
    for (auto& [name, value] : all)
        if (name.compare(0, prefix.size(), prefix) == 0)
            matching.emplace(name, std::move(value));
    return matching;
}

}  // namespace SettingsManagerStandIn
