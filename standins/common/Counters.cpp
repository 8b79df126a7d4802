/*
 * Keeps per-component counters as registry DWORDs that every process shares. Increment reads, adds
 * and writes under one named mutex per component, so concurrent processes do not lose counts; Read
 * takes no lock.
 */
#include "common/Counters.h"

#include <exception>

#include "common/NamedMutexLock.h"
#include "common/Registry.h"
#include "common/Unique.h"

namespace Standins {
namespace {

constexpr wchar_t kCounters[] = L"Counters";

}  // namespace

DWORD Counters::Increment(std::wstring_view name) const
{
    try {
        // The lock spans both the read and the write; without it, two processes that both read 4
        // could both write 5.
        NamedMutexLock lock(L"Global\\PexloStandins.Counters." + m_component);
        UniqueRegKey key;
        if (Registry::Create(Registry::ComponentPath(m_component, kCounters), key) != ERROR_SUCCESS)
            return 0;
        const std::wstring valueName(name);
        Registry::RawValue raw;
        DWORD count = 0;
        // A missing or non-numeric value starts from 0, so the first Increment returns 1.
        if (Registry::Query(key.get(), valueName.c_str(), raw) == ERROR_SUCCESS)
            count = static_cast<DWORD>(Registry::AsNumber(raw).value_or(0));
        ++count;
        return Registry::SetDword(key.get(), valueName.c_str(), count) == ERROR_SUCCESS ? count : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

DWORD Counters::Read(std::wstring_view name) const
{
    UniqueRegKey key;
    if (Registry::Open(Registry::ComponentPath(m_component, kCounters), KEY_READ, key) != ERROR_SUCCESS)
        return 0;
    Registry::RawValue raw;
    if (Registry::Query(key.get(), std::wstring(name).c_str(), raw) != ERROR_SUCCESS)
        return 0;
    return static_cast<DWORD>(Registry::AsNumber(raw).value_or(0));
}

}  // namespace Standins
