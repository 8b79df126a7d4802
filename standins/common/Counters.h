#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace Standins {

// Counters shared by all processes: REG_DWORD values under
// HKLM\SOFTWARE\PexloStandins\<component>\Counters, each update under one lock.
class Counters {
public:
    explicit Counters(std::wstring component) : m_component(std::move(component)) {}

    // Adds one and returns the new count; 0 when the counter could not be written.
    DWORD Increment(std::wstring_view name) const;
    // 0 when the counter does not exist.
    DWORD Read(std::wstring_view name) const;

private:
    std::wstring m_component;
};

}  // namespace Standins
