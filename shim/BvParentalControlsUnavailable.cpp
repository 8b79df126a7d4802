// The reporting methods and protection-centre methods this build does not offer yet. Each
// reporting method still checks its arguments like every other one and then reports failure
// with the default message; a method that gains its real body moves out of this file.
#include "BvParentalControls.h"

STDMETHODIMP CBvParentalControls::SetAdminPassword(BSTR, BSTR, VARIANT vtDisp, LONG* plResult)
{
    return ReportUnavailable(vtDisp, plResult);
}

STDMETHODIMP CBvParentalControls::ChangeAdminPassword(BSTR, BSTR, BSTR, VARIANT vtDisp, LONG* plResult)
{
    return ReportUnavailable(vtDisp, plResult);
}

STDMETHODIMP CBvParentalControls::GetHint(VARIANT vtDisp, LONG* plResult)
{
    return ReportUnavailable(vtDisp, plResult);
}

STDMETHODIMP CBvParentalControls::AuthenticateAdministrator(BSTR, VARIANT vtDisp, LONG* plResult)
{
    return ReportUnavailable(vtDisp, plResult);
}

STDMETHODIMP CBvParentalControls::GetCalendarSettings(VARIANT, VARIANT vtDisp, LONG* plResult)
{
    return ReportUnavailable(vtDisp, plResult);
}

STDMETHODIMP CBvParentalControls::SetCalendarSettings(VARIANT, VARIANT, VARIANT, VARIANT vtDisp, LONG* plResult)
{
    return ReportUnavailable(vtDisp, plResult);
}

STDMETHODIMP CBvParentalControls::IsTimeZoneOutOfSync(VARIANT vtDisp, LONG* plResult)
{
    return ReportUnavailable(vtDisp, plResult);
}

STDMETHODIMP CBvParentalControls::UpdateTimeZoneSetting(VARIANT vtDisp, LONG* plResult)
{
    return ReportUnavailable(vtDisp, plResult);
}

STDMETHODIMP CBvParentalControls::GetReport(VARIANT, VARIANT, VARIANT vtDisp, LONG* plResult)
{
    return ReportUnavailable(vtDisp, plResult);
}

STDMETHODIMP CBvParentalControls::LaunchGVCSettingsPage(VARIANT vtDisp, LONG* plResult)
{
    return ReportUnavailable(vtDisp, plResult);
}

STDMETHODIMP CBvParentalControls::GetViewReportLink(VARIANT vtDisp, LONG* plResult)
{
    return ReportUnavailable(vtDisp, plResult);
}

STDMETHODIMP CBvParentalControls::IsEOLBannerVisible(VARIANT vtDisp, LONG* plResult)
{
    return ReportUnavailable(vtDisp, plResult);
}

STDMETHODIMP CBvParentalControls::TakeAction(LPWSTR, ULONG, ULONG)
{
    return E_NOTIMPL;
}

STDMETHODIMP CBvParentalControls::GetProblemDescription(LPWSTR, ULONG, tagPROT_PROBLEM_DESCRIPTION*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CBvParentalControls::GetProtectionTypeDescription(LPWSTR, tagPROT_TYPE_DESCRIPTION*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CBvParentalControls::GetAlertNotificationDescription(LPWSTR, ULONG, tagPROT_ALERT_PROPS*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CBvParentalControls::IsConfigured(LPWSTR, LONG*)
{
    return E_NOTIMPL;
}
