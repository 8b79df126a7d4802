#pragma once

#include <windows.h>

#include <string>
#include <string_view>

// Resetting stand-ins between tests. A reset wipes a component's journal and everything
// under HKLM\SOFTWARE\PexloStandins\<component> (knobs, faults, counters, state), then
// re-seeds it through its seeder: a DLL registered under
// HKLM\SOFTWARE\PexloStandins\Seeders (value <component> = the DLL's path) that exports
//     HRESULT StandinsSeed(void);
// "all" resets every component and empties every journal. Tests that share a prefix run
// one after another, so nothing else runs while a reset does.

constexpr wchar_t kStandinsAll[] = L"all";
constexpr char kStandinsSeedExport[] = "StandinsSeed";
using StandinsSeedFunction = HRESULT (*)();

HRESULT StandinsReset(std::wstring_view componentOrAll);

namespace Standins {

HRESULT RegisterSeeder(std::wstring_view component, const std::wstring& modulePath);
HRESULT UnregisterSeeder(std::wstring_view component);

}  // namespace Standins
