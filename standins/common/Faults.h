#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace Standins {

// An injected failure: the HRESULT a call returns and the status it reports.
struct Fault {
    HRESULT hr = S_OK;
    long status = 0;
};

// A component's injected faults: values under HKLM\SOFTWARE\PexloStandins\<component>\Faults,
// read on every call. The common form is "<hr> <status> [<count>]" under the name "<Op>"
// or "<Op>.<id>"; with a count the fault fires that many times, then its value is gone.
class Faults {
public:
    explicit Faults(std::wstring component) : m_component(std::move(component)) {}

    // Looks for "<op>.<id>" first (when an id is given), then "<op>". A fault with a count
    // is counted down under a lock shared by all processes. Malformed text is no fault.
    std::optional<Fault> Take(std::wstring_view op, std::optional<long long> id = std::nullopt) const;

    // The raw text under `name`, for stand-ins whose faults are words rather than numbers.
    std::optional<std::wstring> Text(std::wstring_view name) const;

    // For tests; these throw std::system_error on failure.
    void Set(std::wstring_view name, std::wstring_view text) const;
    void Set(std::wstring_view name, HRESULT hr, long status, unsigned count = 0) const;
    void Remove(std::wstring_view name) const;
    void Clear() const;

    // Parses "<hr> <status> [<count>]"; count 0 means "every time".
    static std::optional<Fault> Parse(std::wstring_view text, unsigned* count = nullptr);

private:
    std::optional<Fault> TakeNamed(const std::wstring& name) const;
    std::wstring m_component;
};

}  // namespace Standins
