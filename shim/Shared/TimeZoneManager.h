#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "NoCaseLess.h"
#include "RegistryEnum.h"

// The Windows time-zone table ("Time Zones" under HKLM), read once when the manager is made,
// and the registry name of the computer's current zone. Used on its owner's thread only.
class CTimeZoneManager {
public:
    // Zone key name (any letter case) to its settings.
    using ZoneTable = std::map<std::wstring, TIME_ZONE_INFORMATION, NoCaseLess>;

    CTimeZoneManager();

    // The key name of the local zone: first the zone with the local biases and standard name,
    // else the first with the local biases and both transition dates, in key order. False, with
    // `name` untouched, when none matches.
    bool GetLocalTimeZone(std::wstring& name) const;

    const ZoneTable& Zones() const noexcept { return m_zones; }

private:
    void _LoadTimeZones();
    // "Std", "Dlt" and "TZI" of one zone's values into `zone` (zeroed by the caller).
    static void _FillDZIWithRegSettings(const std::vector<RegistryValue>& values, TIME_ZONE_INFORMATION& zone);

    ZoneTable m_zones;
};
