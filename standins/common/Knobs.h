#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace Standins {

// A component's knobs: values under HKLM\SOFTWARE\PexloStandins\<component>\Knobs. Reads come
// from a copy that the registry's change notification keeps current (KnobCache), so tests
// change them between calls and from other processes, and a read costs no key access.
// A number may be REG_DWORD, REG_QWORD or text ("12", "-1", "0x80004005").
class Knobs {
public:
    explicit Knobs(std::wstring component) : m_component(std::move(component)) {}

    std::optional<long long> Number(std::wstring_view name) const;
    long long NumberOr(std::wstring_view name, long long otherwise) const;
    std::optional<std::wstring> Text(std::wstring_view name) const;
    std::wstring TextOr(std::wstring_view name, std::wstring_view otherwise) const;

    // One-shot knobs: read, then deleted. Only the caller whose delete succeeds sees the
    // value, so two processes never both take the same shot.
    std::optional<long long> TakeNumber(std::wstring_view name) const;
    std::optional<std::wstring> TakeText(std::wstring_view name) const;

    // For tests and setup; these throw std::system_error on failure.
    void Set(std::wstring_view name, DWORD number) const;
    void Set(std::wstring_view name, std::wstring_view text) const;
    void Remove(std::wstring_view name) const;
    void Clear() const;

private:
    std::wstring m_component;
};

}  // namespace Standins
