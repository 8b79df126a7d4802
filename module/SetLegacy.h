#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "GvsControlData.h"
#include "GvsPasswordData.h"
#include "OutsideInterfacePtrs.h"

namespace Halden {

// Mirrors the module's password and per-user control data into the suite's configuration
// store, whose numbered settings the parental-control object reads too. Every operation makes
// its own store object and releases it before it returns; it answers the first failing
// HRESULT (only HRESULTs count, never the store's status words), and what was written before
// a failure stays written. A BSTR that cannot be allocated throws _com_error, and a grid row
// shorter than a day std::out_of_range.
class CSetLegacy {
public:
    // Password mode of a change, which needs the current password; any other mode sets.
    static constexpr BYTE kChangePassword = 1;

    // Age group, calendar and optional settings, whatever the section flags say.
    static HRESULT SetAllData(const CGvsControlData& record);
    // Only the sections whose flag is set: age group, optional settings, calendar.
    static HRESULT UpdateAllData(const CGvsControlData& record);

    static HRESULT SetAgeGroup(const CGvsControlData& record);
    static HRESULT SetCalendar(const CGvsControlData& record);
    static HRESULT SetOptionalSettings(const CGvsControlData& record);
    static HRESULT UnprotectUser(const CGvsControlData& record);
    static HRESULT SetPassword(const CGvsPasswordData& record, BYTE mode);

private:
    static IGvsConfigPtr _GetGVSConfigInstance(HRESULT& hr);
    // Runs `write`(store, user) with a store object made for this one operation and the record's
    // user; a store that cannot be made ends the operation with the creation's HRESULT.
    template <typename Write>
    static HRESULT WithUserStore(const CGvsControlData& record, Write&& write);
    // Adds the user when the store does not know it, and marks it protected.
    static HRESULT saveUser(BSTR user, long& status, IGvsConfig* store);
    // Copies the age group's default filter, sites and calendar into the user's settings.
    static HRESULT SetDefaultValues(int ageGroup, BSTR user, long& status, IGvsConfig* store);
    // The category identifiers to store and the list mode: true when they are the categories
    // the record did not name (it named the pseudo-category of all others).
    static bool GetCategoryIds(const CGvsControlData& record, std::vector<std::wstring>& ids);
};

}  // namespace Halden
