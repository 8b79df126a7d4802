#pragma once

#include <windows.h>
#include <comdef.h>

#include <map>
#include <string>
#include <vector>

// What Pexlo's registered class answers about a user through its own methods, with a result
// object as a script passes it. This header declares neither deliverable's interfaces, so tests
// that also use Vintaro's declarations of the store can include it.
namespace ModuleTest {

struct PexloView {
    // GetAgeGroups: the identifiers marked selected.
    std::vector<long> selectedGroups;
    // GetSettingForAgeGroup for the group asked: the names and identifiers of each side.
    std::vector<std::wstring> allowedNames, allowedIds, blockedNames, blockedIds;
    // GetDetailsOfProtectedUser: the summary texts.
    std::vector<std::wstring> required, optional, scheduler;
    // GetCalendarSettings: "allallowed" as put (VT_I2 -1 or 0), and the seven day rows.
    _variant_t calendarAllAllowed;
    std::vector<std::wstring> calendarRows;
};

// Every call must succeed; a failure adds a test failure and leaves its part of the view empty.
PexloView ReadThroughPexlo(const wchar_t* user, long ageGroup);
// GetUsers: each listed user's protection mark, by user identifier.
std::map<std::wstring, short> PexloProtectionMarks();

}  // namespace ModuleTest
