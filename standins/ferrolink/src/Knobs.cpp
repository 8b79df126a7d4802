#include "Knobs.h"

#include "common/Knobs.h"

namespace Ferrolink {
namespace {

const Standins::Knobs& Shared()
{
    static const Standins::Knobs knobs(L"Ferrolink");
    return knobs;
}

}  // namespace

DWORD Knobs::Dword(const wchar_t* name, DWORD fallback)
{
    return static_cast<DWORD>(Shared().NumberOr(name, fallback));
}

std::wstring Knobs::String(const wchar_t* name)
{
    return Shared().TextOr(name, L"");
}

bool Knobs::TakeOneShot(const wchar_t* name, DWORD* value)
{
    const auto taken = Shared().TakeNumber(name);
    if (taken)
        *value = static_cast<DWORD>(*taken);
    return taken.has_value();
}

bool Knobs::CountDown(const wchar_t* name)
{
    const long long left = Shared().NumberOr(name, 0);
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
