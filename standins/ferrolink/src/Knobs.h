#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "common/KnobCache.h"

namespace Ferrolink {

// Fault and behaviour switches under HKLM\SOFTWARE\PexloStandins\Ferrolink\Knobs (the shared
// stand-in knobs), as one table call sees them: taken once when the call starts, so tests
// change them between calls and from other processes, and a call looks at the registry's
// change notification once however many knobs it reads.
class Knobs {
public:
    Knobs();

    DWORD Dword(const wchar_t* name, DWORD fallback) const;
    std::wstring String(const wchar_t* name) const;
    // A one-shot knob: true with its value when set, and it is deleted (only one caller, in
    // any process, gets it).
    bool TakeOneShot(const wchar_t* name, DWORD* value) const;
    // A countdown knob: true on the call that finds it at 1 (it is then deleted), otherwise
    // it is lowered by one.
    bool CountDown(const wchar_t* name) const;
    // Whether calls are journalled (knob Journal, on unless 0).
    bool Journal() const { return Dword(L"Journal", 1) != 0; }

private:
    std::optional<long long> Number(const wchar_t* name) const;

    std::shared_ptr<const Standins::KnobCache::Values> m_values;
};

}  // namespace Ferrolink
