#pragma once

#include <windows.h>

#include <string>

namespace Ferrolink {

// Fault and behaviour switches under HKLM\SOFTWARE\PexloStandins\Ferrolink\Knobs (the shared
// stand-in knobs), read on every call so that tests change them between calls and from other
// processes.
class Knobs {
public:
    static DWORD Dword(const wchar_t* name, DWORD fallback);
    static std::wstring String(const wchar_t* name);
    // A one-shot knob: true with its value when set, and it is deleted.
    static bool TakeOneShot(const wchar_t* name, DWORD* value);
    // A countdown knob: true on the call that finds it at 1 (it is then deleted), otherwise
    // it is lowered by one.
    static bool CountDown(const wchar_t* name);
};

}  // namespace Ferrolink
