/*
 * Answers knob reads for one bus call from a snapshot taken from the shared knob cache at
 * construction. Reads of numbers and text go only through that snapshot. Taking a one-shot knob
 * and lowering a countdown write through a single process-wide Standins::Knobs for the component.
 */
#include "Knobs.h"

#include "common/Knobs.h"
#include "common/Registry.h"

namespace Ferrolink {
namespace {

constexpr wchar_t kComponent[] = L"Ferrolink";

const Standins::Knobs& Shared()
{
    // A function-local static is built once on first use, and C++ makes that initialisation
    // thread-safe.
    static const Standins::Knobs knobs(kComponent);
    return knobs;
}

}  // namespace

Knobs::Knobs() : m_values(Standins::KnobCache::For(kComponent).Current()) {}

std::optional<long long> Knobs::Number(const wchar_t* name) const
{
    const auto value = Standins::KnobCache::Find(*m_values, name);
    return value ? Standins::Registry::AsNumber(*value) : std::nullopt;
}

DWORD Knobs::Dword(const wchar_t* name, DWORD fallback) const
{
    // A non-numeric or missing knob gives the fallback. Values outside DWORD wrap through the
    // cast, so -1 becomes 0xFFFFFFFF.
    return static_cast<DWORD>(Number(name).value_or(fallback));
}

std::wstring Knobs::String(const wchar_t* name) const
{
    const auto value = Standins::KnobCache::Find(*m_values, name);
    return value ? Standins::Registry::AsText(*value).value_or(L"") : L"";
}

bool Knobs::TakeOneShot(const wchar_t* name, DWORD* value) const
{
    if (m_values->count(name) == 0)
        return false;  // the usual case: nothing to take, nothing to ask the registry
    const auto taken = Shared().TakeNumber(name);
    if (taken)
        *value = static_cast<DWORD>(*taken);
    return taken.has_value();
}

bool Knobs::CountDown(const wchar_t* name) const
{
    // A countdown found at 3 is written back as 2 and gives false. Found at 1, it is removed and
    // gives true. At 0, negative or missing it gives false with no write.
    const long long left = Number(name).value_or(0);
    if (left <= 0)
        return false;
    try {
        if (left == 1) {
            Shared().Remove(name);
            return true;
        }
        Shared().Set(name, static_cast<DWORD>(left - 1));
    } catch (const std::exception&) {
        // A knob that cannot be updated fires no fault.
    }
    return false;
}

}  // namespace Ferrolink
