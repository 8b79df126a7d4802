// Reading a user's internet-access calendar into the form the user interface shows.
#include "BvParentalControls.h"

#include "CalendarText.h"
#include "GvsSettings.h"
#include "StoreStatus.h"

bool CBvParentalControls::_ReadCalendar(BSTR user, bool& allAllowed, std::vector<_variant_t>& rows)
{
    allAllowed = true;
    if (!m_store)
        return false;
    _variant_t stored;
    if (StoreStatus::ReadFailed(m_store->GetUserSetting(user, GvsSettings::User::kCalendar.id, &stored)))
        return false;
    std::vector<std::wstring> days;
    if (V_VT(&stored) == VT_EMPTY) {
        days = CCalendarText::AllAllowedDayRows();
    } else {
        // Anything but text of the full length is no calendar: reading it would run past its end.
        if (V_VT(&stored) != GvsSettings::User::kCalendar.type || !V_BSTR(&stored) ||
            !CCalendarText::ReadDayRows(std::wstring_view(V_BSTR(&stored), SysStringLen(V_BSTR(&stored))), days,
                                        allAllowed))
            return false;
    }
    for (const std::wstring& day : days)
        rows.emplace_back(day.c_str());
    return true;
}
