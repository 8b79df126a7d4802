// The internet-access calendar of each protected user, in the form the user interface shows, and
// the time zone in which the calendars were saved: when the computer's zone changes, the stored
// half-hours no longer mean the same local times.
#include "BvParentalControls.h"

#include "AnalyticsAPI/internal/Event.h"
#include "CalendarText.h"
#include "GVSAlertManager.h"
#include "GvsSettings.h"
#include "MethodArguments.h"
#include "StoreStatus.h"
#include "TimeZoneManager.h"
#include "WindowsUserRows.h"

namespace {

// Failure message that UpdateTimeZoneSetting returns when the local time zone cannot be read, even
// when there is no store.
constexpr wchar_t kNoLocalTimeZone[] = L"Unable to read locale time zone setting";

// The identifier of the calendars' time zone as the global setting calls take it.
_variant_t CalendarTimeZoneId()
{
    return _variant_t(GvsSettings::Global::kCalendarTimeZone.id);
}

// "allallowed" is a 16-bit integer, not a VT_BOOL.
constexpr short kAllAllowed = -1;
// The page gets "allallowed" as -1 when every half-hour is allowed and 0 when the calendar blocks
// at least one.
constexpr short kSomethingBlocked = 0;

// Called only after SetCalendarSettings has stored both a restricting calendar and the current
// zone.
void SendOnlineAccessBlockedEvent() noexcept
{
    try {
        Halden::Analytics::v2::CEvent event(L"GVS.OnlineAccessBlocked");
        event.SetCategory(L"ParentalControl").SetAction(L"GVSOnlineAccessBlocked").SetLabel(L"GVSInternetAccessBlocked");
        event.Send();
    } catch (...) {
        // Analytics never changes the outcome of the method that sends.
    }
}

}  // namespace

// Reads through the object's own store; GetReportProc passes a store of its own to the other
// overload instead.
bool CBvParentalControls::_ReadCalendar(BSTR user, bool& allAllowed, std::vector<_variant_t>& rows)
{
    return _ReadCalendar(m_store, user, allAllowed, rows);
}

bool CBvParentalControls::_ReadCalendar(IGvsConfig* store, BSTR user, bool& allAllowed, std::vector<_variant_t>& rows)
{
    // Set before anything is read, so a missing store or a failed read returns false with
    // allAllowed still true.
    allAllowed = true;
    if (!store)
        return false;
    _variant_t stored;
    if (StoreStatus::ReadFailed(store->GetUserSetting(user, GvsSettings::User::kCalendar.id, &stored)))
        return false;
    std::vector<std::wstring> days;
    // A user who has no saved calendar reads as one that allows every half-hour.
    if (V_VT(&stored) == VT_EMPTY) {
        days = CCalendarText::AllAllowedDayRows();
    } else {
        // Anything but text of the full length is no calendar: reading it would run past its end.
        if (V_VT(&stored) != GvsSettings::User::kCalendar.type || !V_BSTR(&stored) ||
            !CCalendarText::ReadDayRows(std::wstring_view(V_BSTR(&stored), SysStringLen(V_BSTR(&stored))), days,
                                        allAllowed))
            return false;
    }
    // Rows are appended and the vector is never cleared, so every caller passes an empty one.
    for (const std::wstring& day : days)
        rows.emplace_back(day.c_str());
    return true;
}

STDMETHODIMP CBvParentalControls::GetCalendarSettings(VARIANT vbstrUserID, VARIANT vtDisp, LONG* plResult)
{
    return RunReportingMethod(vtDisp, plResult, [&](const CResultObject& result, LONG&) {
        _bstr_t user;
        bool allAllowed = true;
        std::vector<_variant_t> rows;
        if (!MethodArguments::UserId(vbstrUserID, user) || !_ReadCalendar(user, allAllowed, rows))
            return _ReportFailure(result, nullptr);
        result.Put(L"allallowed", _variant_t(allAllowed ? kAllAllowed : kSomethingBlocked));
        result.PutList(L"slots", rows);
        return _ReportSuccess(result);
    });
}

STDMETHODIMP CBvParentalControls::SetCalendarSettings(VARIANT vbstrUserID, VARIANT vbAllAllowed, VARIANT vbstrSlots,
                                                      VARIANT vtDisp, LONG* plResult)
{
    return RunReportingMethod(vtDisp, plResult, [&](const CResultObject& result, LONG& status) {
        _bstr_t user;
        bool allAllowed = false;
        // The store is checked here as well, because the calendar write below calls it without
        // another check.
        if (!m_store || !MethodArguments::UserId(vbstrUserID, user) || !MethodArguments::Flag(vbAllAllowed, allAllowed))
            return _ReportFailure(result, nullptr);
        // Starts as the all-allowed text, so the slots argument is read only when the flag is
        // false and is ignored otherwise.
        std::wstring calendar = CCalendarText::AllAllowed();
        if (!allAllowed) {
            std::vector<std::wstring> rows;
            CCalendarText::HalfHours halfHours{};
            if (!MethodArguments::TextList(vbstrSlots, rows) || !CCalendarText::ReadHalfHours(rows, halfHours))
                return _ReportFailure(result, nullptr);
            calendar = CCalendarText::Write(halfHours);
        }
        HRESULT hr = m_store->SetUserSetting(user, GvsSettings::User::kCalendar.id, _variant_t(calendar.c_str()), &status);
        if (StoreStatus::CallFailed(hr, status))
            return _ReportFailure(result, nullptr);
        // An all-allowed calendar means the same thing in every zone, so no zone is stored and no
        // event is sent.
        if (allAllowed)
            return _ReportSuccess(result);
        // A restricting calendar means its half-hours in the zone of now.
        std::wstring zone;
        const CTimeZoneManager* zones = _GetTimeZoneManager();
        // When the zone cannot be read, the calendar stays saved and the call still succeeds, but
        // the previously stored zone is kept for later comparisons.
        if (!zones || !zones->GetLocalTimeZone(zone))
            return _ReportSuccess(result);
        // The calendar is written first, so a failure here is reported while the new calendar
        // stays stored.
        hr = m_store->SetSetting(CalendarTimeZoneId(), _variant_t(zone.c_str()), &status);
        if (StoreStatus::CallFailed(hr, status))
            return _ReportFailure(result, nullptr);
        SendOnlineAccessBlockedEvent();
        return _ReportSuccess(result);
    });
}

STDMETHODIMP CBvParentalControls::IsTimeZoneOutOfSync(VARIANT vtDisp, LONG* plResult)
{
    return RunReportingMethod(vtDisp, plResult, [&](const CResultObject& result, LONG& status) {
        if (!m_store)
            return _ReportFailure(result, nullptr);
        bool outOfSync = false;
        // Only a calendar that blocks something depends on the zone it was saved in.
        if (_HasRestrictedCalendar()) {
            _variant_t readStatus;
            _variant_t stored;
            if (FAILED(m_store->GetSetting(CalendarTimeZoneId(), &readStatus, &stored))) {
                // The store reports its status through a VARIANT, which is converted before the
                // failure is reported.
                status = StoreStatus::FromVariant(readStatus);
                return _ReportFailure(result, nullptr);
            }
            // A stored zone that is missing, not text or empty counts as in sync, and so does a
            // local zone that cannot be read.
            if (V_VT(&stored) == VT_BSTR && SysStringLen(V_BSTR(&stored)) != 0) {
                std::wstring local;
                const CTimeZoneManager* zones = _GetTimeZoneManager();
                // Both lengths are passed explicitly and the flags are 0, so the comparison covers
                // every unit and is case-sensitive under the user's locale.
                if (zones && zones->GetLocalTimeZone(local))
                    outOfSync = CompareStringW(LOCALE_USER_DEFAULT, 0, V_BSTR(&stored),
                                               static_cast<int>(SysStringLen(V_BSTR(&stored))), local.c_str(),
                                               static_cast<int>(local.size())) != CSTR_EQUAL;
            }
        }
        result.Put(L"isOutOfSync", _variant_t(outOfSync));
        return _ReportSuccess(result);
    });
}

STDMETHODIMP CBvParentalControls::UpdateTimeZoneSetting(VARIANT vtDisp, LONG* plResult)
{
    return RunReportingMethod(vtDisp, plResult, [&](const CResultObject& result, LONG& status) {
        std::wstring zone;
        const CTimeZoneManager* zones = _GetTimeZoneManager();
        // The local zone is read before the store is checked, so with neither available the caller
        // gets the time-zone message.
        if (!zones || !zones->GetLocalTimeZone(zone))
            return _ReportFailure(result, kNoLocalTimeZone);
        if (!m_store)
            return _ReportFailure(result, nullptr);
        const HRESULT hr = m_store->SetSetting(CalendarTimeZoneId(), _variant_t(zone.c_str()), &status);
        if (StoreStatus::CallFailed(hr, status))
            return _ReportFailure(result, nullptr);
        // Best effort: the zone is stored whether or not the alert can be shown.
        CGVSAlertManager alerts;
        // The alert goes to the console session and its outcome is ignored.
        alerts.ShowTimeZoneUpdated(CGVSAlertManager::kConsoleSession);
        return _ReportSuccess(result);
    });
}

// Creates the manager on first use and caches it in m_timeZoneManager; a failed construction
// returns null, which callers treat as "zone unavailable".
const CTimeZoneManager* CBvParentalControls::_GetTimeZoneManager() noexcept
{
    if (!m_timeZoneManager) {
        try {
            m_timeZoneManager = std::make_unique<CTimeZoneManager>();
        } catch (...) {
            // None this time; the next call tries again.
        }
    }
    return m_timeZoneManager.get();
}

// True as soon as any Windows user's calendar blocks something; if the user list cannot be read
// the answer is false, and users whose calendar cannot be read are skipped.
bool CBvParentalControls::_HasRestrictedCalendar()
{
    if (!m_store)
        return false;
    _variant_t answer;
    if (FAILED(m_store->GetWindowsUsers(&answer)))
        return false;
    std::vector<CWindowsUserRows::User> users;
    if (CWindowsUserRows::Read(answer, users) != CWindowsUserRows::Outcome::Read)
        return false;
    for (const CWindowsUserRows::User& user : users) {
        bool allAllowed = true;
        std::vector<_variant_t> rows;
        // Each row's id is passed as a BSTR to the object-store overload of _ReadCalendar.
        if (_ReadCalendar(V_BSTR(&user.id), allAllowed, rows) && !allAllowed)
            return true;
    }
    return false;
}
