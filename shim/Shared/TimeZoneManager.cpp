/*
 * Loads every subkey of the Windows Time Zones registry key into a table keyed by subkey name.
 * Names come from the "Std" and "Dlt" values, and biases and transition dates from the binary
 * "TZI" value. GetLocalTimeZone reads the current zone with GetTimeZoneInformation and searches
 * the table in two passes. It first matches on biases and standard name, then on biases and both
 * transition dates, and returns the first key that matches.
 */
#include "TimeZoneManager.h"

#include <cstring>
#include <cwchar>

#include "Logging.h"

namespace {

constexpr wchar_t kLogFile[] = L"Shared\\TimeZoneManager";
constexpr wchar_t kTimeZonesKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones";

// The registry's "TZI" value.
struct RegistryTzi {
    // The fields follow the 44-byte TZI layout: three LONG biases, then two 16-byte SYSTEMTIMEs.
    LONG bias;
    LONG standardBias;
    LONG daylightBias;
    SYSTEMTIME standardDate;
    SYSTEMTIME daylightDate;
};
static_assert(sizeof(RegistryTzi) == 44, "TZI values are 44 bytes");

bool SameName(const std::wstring& name, const wchar_t* wanted)
{
    // The name's length is passed explicitly and wanted is terminated; the comparison ignores
    // case, so "tzi" matches "TZI".
    return CompareStringOrdinal(name.c_str(), static_cast<int>(name.size()), wanted, -1, TRUE) == CSTR_EQUAL;
}

// Copies the text into a 32-character name field, cut to 31 characters.
void CopyZoneName(WCHAR (&field)[32], const std::wstring& text)
{
    // A 40-character name keeps 31 characters plus the terminator, filling the field's 32
    // elements.
    const size_t length = text.size() < 31 ? text.size() : 31;
    std::wmemcpy(field, text.c_str(), length);
    field[length] = L'\0';
}

bool SameDate(const SYSTEMTIME& left, const SYSTEMTIME& right)
{
    // The comparison is bytewise over all eight WORD fields, so wDayOfWeek and milliseconds must
    // also agree.
    return std::memcmp(&left, &right, sizeof(SYSTEMTIME)) == 0;
}

}  // namespace

CTimeZoneManager::CTimeZoneManager()
{
    _LoadTimeZones();
}

void CTimeZoneManager::_LoadTimeZones()
{
    std::vector<std::wstring> names;
    EnumRegistrySubKeys(HKEY_LOCAL_MACHINE, kTimeZonesKey, &names);
    for (const std::wstring& name : names) {
        const std::wstring path = std::wstring(kTimeZonesKey) + L"\\" + name;
        std::vector<RegistryValue> values;
        EnumRegistryValues(HKEY_LOCAL_MACHINE, path.c_str(), &values);
        TIME_ZONE_INFORMATION zone{};
        _FillDZIWithRegSettings(values, zone);
        // With the case-insensitive comparator, subkey names that differ only in case share one
        // entry, and the later one wins.
        m_zones[name] = zone;
    }
}

void CTimeZoneManager::_FillDZIWithRegSettings(const std::vector<RegistryValue>& values, TIME_ZONE_INFORMATION& zone)
{
    for (const RegistryValue& value : values) {
        // The unnamed default value is skipped.
        if (value.name.empty())
            continue;
        if (SameName(value.name, L"Dlt")) {
            CopyZoneName(zone.DaylightName, value.text);
        } else if (SameName(value.name, L"Std")) {
            CopyZoneName(zone.StandardName, value.text);
        } else if (SameName(value.name, L"TZI")) {
            RegistryTzi tzi{};
            // Up to 44 bytes are copied into the zeroed struct, so a short value leaves its
            // trailing fields zero. A longer value copies nothing, and the zone still gets
            // all-zero biases and dates.
            if (value.binary.Size() <= sizeof(tzi)) {
                if (value.binary.Size() != 0)
                    std::memcpy(&tzi, value.binary.Data(), value.binary.Size());
            } else {
                VLOG(4, kLogFile, L"CTimeZoneManager::_FillDZIWithRegSettings",
                     L"Failed to copy memory to regTZI(Err %d)\r\n", static_cast<int>(GetLastError()));
            }
            zone.Bias = tzi.bias;
            zone.StandardBias = tzi.standardBias;
            zone.DaylightBias = tzi.daylightBias;
            zone.StandardDate = tzi.standardDate;
            zone.DaylightDate = tzi.daylightDate;
        }
    }
}

bool CTimeZoneManager::GetLocalTimeZone(std::wstring& name) const
{
    constexpr wchar_t kFunction[] = L"CTimeZoneManager::GetLocalTimeZone";
    TIME_ZONE_INFORMATION local{};
    // The return code is only logged, and matching uses the structure whatever the code says.
    const DWORD result = GetTimeZoneInformation(&local);
    VLOG(1, kLogFile, kFunction,
         L"GetTimeZoneInformation() returns %d. StandardName: %ls, DaylightName: %ls, bias: %d, standardbias: %d\r\n",
         static_cast<int>(result), local.StandardName, local.DaylightName, static_cast<int>(local.Bias),
         static_cast<int>(local.StandardBias));

    for (const auto& [key, zone] : m_zones) {
        if (zone.Bias == local.Bias && zone.StandardBias == local.StandardBias &&
            std::wcsncmp(zone.StandardName, local.StandardName, 32) == 0) {
            name = key;
            return true;
        }
    }

    // The names may be in another language than the table's: the rules still tell the zone.
    VLOG(2, kLogFile, kFunction,
         L"GetLocalTimeZone() unable to find matching Time Zone name, try comparing actual TZI data\r\n");
    // Map order follows the case-insensitive key order, so the first match in that order wins.
    for (const auto& [key, zone] : m_zones) {
        if (zone.Bias == local.Bias && zone.StandardBias == local.StandardBias &&
            SameDate(zone.StandardDate, local.StandardDate) && SameDate(zone.DaylightDate, local.DaylightDate)) {
            name = key;
            return true;
        }
    }

    VLOG(4, kLogFile, kFunction, L"GetLocalTimeZone() failed\r\n");
    // On failure, name is left unchanged.
    return false;
}
