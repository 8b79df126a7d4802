/*
 * Stores and consumes injected faults as registry text values under a component's Faults key. Take
 * looks up "<op>.<id>" and then "<op>" under a named mutex shared across processes, parses the
 * text with Parse, and counts down a limited fault by rewriting or deleting its value. Text reads
 * a value raw. Set, Remove and Clear write the same format for tests, and they throw
 * std::system_error through Check when the registry refuses.
 */
#include "common/Faults.h"

#include <cstdio>
#include <sstream>
#include <system_error>
#include <vector>

#include "common/NamedMutexLock.h"
#include "common/Registry.h"
#include "common/Unique.h"

namespace Standins {
namespace {

constexpr wchar_t kFaults[] = L"Faults";

// Turns a registry status into std::system_error for the writers used by tests; the lookups never
// call it and report absence instead.
void Check(LSTATUS status, const char* what)
{
    if (status != ERROR_SUCCESS)
        throw std::system_error(static_cast<int>(status), std::system_category(), what);
}

// Splits on whitespace, so extra spaces or tabs between the parts are accepted.
std::vector<std::wstring> Words(std::wstring_view text)
{
    std::vector<std::wstring> words;
    std::wistringstream stream{std::wstring(text)};
    std::wstring word;
    while (stream >> word)
        words.push_back(word);
    return words;
}

}  // namespace

std::optional<Fault> Faults::Parse(std::wstring_view text, unsigned* count)
{
    const std::vector<std::wstring> words = Words(text);
    // Only two or three words are valid: hr and status, then an optional count.
    if (words.size() < 2 || words.size() > 3)
        return std::nullopt;
    const auto hr = Registry::ParseNumber(words[0]);
    const auto status = Registry::ParseNumber(words[1]);
    // Two words leave times at 0, meaning "every time". An explicit count must be at least 1, so
    // "0x80004005 5 0" is rejected rather than read as unlimited.
    std::optional<long long> times = 0LL;
    if (words.size() == 3)
        times = Registry::ParseNumber(words[2]);
    if (!hr || !status || !times || *times < 0 || (words.size() == 3 && *times == 0))
        return std::nullopt;
    if (count != nullptr)
        *count = static_cast<unsigned>(*times);
    // The hr passes through unsigned long, so a value such as 0x80004005 keeps its bit pattern as
    // a negative HRESULT.
    return Fault{static_cast<HRESULT>(static_cast<unsigned long>(*hr)), static_cast<long>(*status)};
}

std::optional<Fault> Faults::TakeNamed(const std::wstring& name) const
{
    UniqueRegKey key;
    if (Registry::Open(Registry::ComponentPath(m_component, kFaults), KEY_READ | KEY_SET_VALUE, key) != ERROR_SUCCESS)
        return std::nullopt;
    Registry::RawValue raw;
    if (Registry::Query(key.get(), name.c_str(), raw) != ERROR_SUCCESS)
        return std::nullopt;
    const auto text = Registry::AsText(raw);
    unsigned count = 0;
    const auto fault = text ? Parse(*text, &count) : std::nullopt;
    // Malformed text, non-text values and unlimited faults are returned without touching the
    // registry.
    if (!fault || count == 0)
        return fault;
    // The last use deletes the value. Otherwise the text is rewritten one lower, so "0x80004005 5
    // 3" fires now and is left as "0x80004005 5 2".
    if (count == 1)
        RegDeleteValueW(key.get(), name.c_str());
    else {
        wchar_t hr[16];
        _snwprintf(hr, ARRAYSIZE(hr) - 1, L"0x%08lX", static_cast<unsigned long>(fault->hr));
        hr[ARRAYSIZE(hr) - 1] = L'\0';
        Registry::SetText(key.get(), name.c_str(),
                          std::wstring(hr) + L" " + std::to_wstring(fault->status) + L" " + std::to_wstring(count - 1));
    }
    return fault;
}

std::optional<Fault> Faults::Take(std::wstring_view op, std::optional<long long> id) const
{
    // Holding the lock across both lookups makes the read, decrement and write of a counted fault
    // atomic across processes, so a count of 2 fires exactly twice.
    NamedMutexLock lock(L"Global\\PexloStandins.Faults." + m_component);
    if (id) {
        // An id-specific fault wins over the general one for the same op.
        if (auto fault = TakeNamed(std::wstring(op) + L"." + std::to_wstring(*id)))
            return fault;
    }
    return TakeNamed(std::wstring(op));
}

std::optional<std::wstring> Faults::Text(std::wstring_view name) const
{
    UniqueRegKey key;
    if (Registry::Open(Registry::ComponentPath(m_component, kFaults), KEY_READ, key) != ERROR_SUCCESS)
        return std::nullopt;
    Registry::RawValue raw;
    if (Registry::Query(key.get(), std::wstring(name).c_str(), raw) != ERROR_SUCCESS)
        return std::nullopt;
    return Registry::AsText(raw);
}

void Faults::Set(std::wstring_view name, std::wstring_view text) const
{
    UniqueRegKey key;
    Check(Registry::Create(Registry::ComponentPath(m_component, kFaults), key), "create faults key");
    Check(Registry::SetText(key.get(), std::wstring(name).c_str(), text), "set fault");
}

void Faults::Set(std::wstring_view name, HRESULT hr, long status, unsigned count) const
{
    wchar_t text[64];
    // Formats the value as "<hr> <status>"; a count of 0 is left off, which gives a fault that
    // fires every time.
    _snwprintf(text, ARRAYSIZE(text) - 1, L"0x%08lX %ld", static_cast<unsigned long>(hr), status);
    text[ARRAYSIZE(text) - 1] = L'\0';
    std::wstring value = text;
    if (count != 0)
        value += L" " + std::to_wstring(count);
    Set(name, value);
}

void Faults::Remove(std::wstring_view name) const
{
    UniqueRegKey key;
    if (Registry::Open(Registry::ComponentPath(m_component, kFaults), KEY_SET_VALUE, key) != ERROR_SUCCESS)
        return;
    const LSTATUS status = RegDeleteValueW(key.get(), std::wstring(name).c_str());
    // Removing a value that is not there is not an error.
    if (status != ERROR_FILE_NOT_FOUND)
        Check(status, "delete fault");
}

void Faults::Clear() const
{
    Check(Registry::DeleteTree(Registry::ComponentPath(m_component, kFaults)), "delete faults");
}

}  // namespace Standins
