// A protected user's optional settings: search-engine filtering, the allowed and blocked
// website lists, and the check that turns an address the user typed into the stored form.
#include "BvParentalControls.h"

#include <cwctype>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "AnalyticsAPI/internal/Event.h"
#include "CallbackCall.h"
#include "GvsSettings.h"
#include "Logging.h"
#include "MethodArguments.h"
#include "StoreStatus.h"
#include "VariantArray.h"

namespace {

constexpr wchar_t kLogFile[] = L"BvParentalControls";
constexpr wchar_t kNotAValidWebsite[] = L"Not a valid website";
// Sent to NotifyWebsites as the message when the lists could not be read. It is empty when they
// could.
constexpr wchar_t kListsUnread[] = L"Error!";

// The flags "NotifyWebsites" gives each address.
constexpr SHORT kBlockedFlag = 0;
// -1 is the VARIANT_BOOL true value, so allowed addresses carry true and blocked ones false.
constexpr SHORT kAllowedFlag = -1;

namespace User = GvsSettings::User;

// Metric1 counts the allowed addresses and Metric2 the blocked ones, as written by
// SetOptionalSettings.
void SendOptionalSettingsEvent(size_t allowed, size_t blocked) noexcept
{
    try {
        Halden::Analytics::v2::CEvent event(L"GVS.OptionalSettings");
        event.SetCategory(L"ParentalControl")
            .SetAction(L"GVSOptionalSettings")
            .SetLabel(L"GVSOptionalSettings")
            .Add(L"Metric1", std::to_wstring(allowed))
            .Add(L"Metric2", std::to_wstring(blocked))
            .AddUserInitiated(true);
        event.Send();
    } catch (...) {
        // Analytics never changes the outcome of the method that sends.
    }
}

bool StartsWith(std::wstring_view text, std::wstring_view prefix)
{
    // substr stops at the end of the text, so a text shorter than the prefix compares unequal
    // instead of throwing.
    return text.substr(0, prefix.size()) == prefix;
}

// The address as typed: without surrounding white space, lower case, without one "http://"
// and then one "https://".
std::wstring TypedAddress(BSTR typed)
{
    // A null BSTR becomes empty. The length comes from SysStringLen, so embedded null characters
    // are kept.
    std::wstring text = typed ? std::wstring(typed, SysStringLen(typed)) : std::wstring();
    while (!text.empty() && iswspace(text.back()))
        text.pop_back();
    size_t first = 0;
    while (first < text.size() && iswspace(text[first]))
        ++first;
    text.erase(0, first);
    for (wchar_t& c : text)
        c = towlower(c);
    if (StartsWith(text, L"http://"))
        text.erase(0, 7);
    if (StartsWith(text, L"https://"))
        text.erase(0, 8);
    return text;
}

}  // namespace

// Only the search-filter flag is answered in this call. The website lists reach the caller later,
// through GetWebsitesProc and the callback.
STDMETHODIMP CBvParentalControls::GetOptionalSettings(VARIANT vbstrUserID, VARIANT vtDisp, LONG* plResult)
{
    return RunReportingMethod(vtDisp, plResult, [&](const CResultObject& result, LONG&) {
        _bstr_t user;
        _variant_t filters;
        if (!m_store || !MethodArguments::UserId(vbstrUserID, user) ||
            StoreStatus::ReadFailed(m_store->GetUserSetting(user, User::kSearchEngineFilter.id, &filters)))
            return _ReportFailure(result, nullptr);
        // Always a flag, whichever writer stored it and in which form.
        result.Put(L"useSearchEngineFilters", _variant_t(GvsSettings::StoredFlag(filters)));
        // The lists follow through the callback object; a task that cannot start is logged by
        // the task runner.
        _variant_t given;
        // VariantCopyInd resolves a by-reference user id, so the task owns a value and does not
        // point into the caller's variant. If the copy fails, no task is posted and the call still
        // reports success.
        if (SUCCEEDED(VariantCopyInd(&given, &vbstrUserID)))
            _PostTask(&GetWebsitesProc, {given});
        return _ReportSuccess(result);
    });
}

STDMETHODIMP CBvParentalControls::ValidateWebsite(VARIANT, BSTR bstrWebsite, VARIANT vtDisp, LONG* plResult)
{
    return RunReportingMethod(vtDisp, plResult, [&](const CResultObject& result, LONG&) {
        const std::wstring typed = TypedAddress(bstrWebsite);
        // A leading dot is rejected before normalising, because _NormaliseWebsite only touches
        // dots at the end or before a path or port.
        if (typed.empty() || typed.front() == L'.')
            return _ReportFailure(result, kNotAValidWebsite);
        // Examples: "a.com./x" becomes "a.com/x", "a.com.:80" becomes "a.com:80", and "a.com.."
        // becomes "a.com".
        const std::wstring website = _NormaliseWebsite(typed);
        if (!_ValidateWebsiteChars(website))
            return _ReportFailure(result, kNotAValidWebsite);
        result.Put(L"website", _variant_t(website.c_str()));
        return _ReportSuccess(result);
    });
}

STDMETHODIMP CBvParentalControls::SetOptionalSettings(VARIANT vbstrUserID, VARIANT vbUseSearchEngineFilters,
                                                      VARIANT vWebsiteAddress, VARIANT vWebsiteAllowed, VARIANT vtDisp,
                                                      LONG* plResult)
{
    return RunReportingMethod(vtDisp, plResult, [&](const CResultObject& result, LONG& status) {
        // Every argument is checked before anything is written.
        _bstr_t user;
        bool filtersOn = false;
        std::vector<std::wstring> addresses;
        std::vector<bool> allowedFlags;
        if (!m_store || !MethodArguments::UserId(vbstrUserID, user) ||
            !MethodArguments::Flag(vbUseSearchEngineFilters, filtersOn) ||
            !MethodArguments::WebsiteAddresses(vWebsiteAddress, addresses) ||
            !MethodArguments::Flags(vWebsiteAllowed, allowedFlags))
            return _ReportFailure(result, nullptr);
        // The two lists run in parallel. A length mismatch fails here, before _PrepareUser, so
        // nothing has been written yet.
        if (addresses.size() != allowedFlags.size()) {
            VLOG(4, kLogFile, L"CBvParentalControls::SetOptionalSettings",
                 L"CBvParentalControls::SetOptionalSettings Website list data missing");
            return _ReportFailure(result, nullptr);
        }
        std::vector<std::wstring> allowed, blocked;
        // Order within each list is kept. Example: addresses [a,b,c] with flags [true,false,true]
        // give allowed [a,c] and blocked [b].
        for (size_t index = 0; index < addresses.size(); ++index)
            (allowedFlags[index] ? allowed : blocked).push_back(addresses[index]);

        // Adds an unknown user and marks the user protected, so the settings below apply to a
        // protected user.
        if (FAILED(_PrepareUser(user, &status)))
            return _ReportFailure(result, nullptr);
        // The writes go in a fixed order: filter, then blocked, then allowed. A later failure does
        // not undo the earlier writes.
        HRESULT hr = m_store->SetUserSetting(user, User::kSearchEngineFilter.id, _variant_t(filtersOn), &status);
        if (StoreStatus::CallFailed(hr, status))
            return _ReportFailure(result, nullptr);
        hr = m_store->SetUserSetting(user, User::kBlockedWebsites.id, _variant_t(GvsSettings::JoinList(blocked).c_str()),
                                     &status);
        if (StoreStatus::CallFailed(hr, status))
            return _ReportFailure(result, nullptr);
        hr = m_store->SetUserSetting(user, User::kAllowedWebsites.id, _variant_t(GvsSettings::JoinList(allowed).c_str()),
                                     &status);
        if (StoreStatus::CallFailed(hr, status))
            return _ReportFailure(result, nullptr);
        // Sent only after all three writes succeed.
        SendOptionalSettingsEvent(allowed.size(), blocked.size());
        return _ReportSuccess(result);
    });
}

HRESULT CBvParentalControls::GetWebsitesProc(std::unique_ptr<CThreadContext> context, IDispatch* callback) noexcept
{
    constexpr wchar_t kFunction[] = L"CBvParentalControls::GetWebsitesProc";
    return RunTask(callback, [&] {
        const _variant_t given = context->Argument(0);
        _bstr_t user;
        MethodArguments::UserId(given, user);
        std::vector<_variant_t> addresses, flags;
        bool succeeded = false;
        // Holds the HRESULT of the last read attempted, which becomes the callback's last
        // argument. It stays S_OK when no store could be made.
        HRESULT lastRead = S_OK;
        {
            // A store of the task's own, made in its apartment and gone before the task ends.
            const IGvsConfigPtr store = _GetGVSConfigInstance();
            // Appends every address in one stored list with the given flag. On a failed read it
            // adds nothing and returns false.
            auto append = [&](GvsSettings::Setting setting, SHORT flag) {
                _variant_t stored;
                lastRead = store->GetUserSetting(user, setting.id, &stored);
                if (StoreStatus::ReadFailed(lastRead))
                    return false;
                for (const std::wstring& address : GvsSettings::SplitList(GvsSettings::StoredText(stored))) {
                    addresses.emplace_back(address.c_str());
                    flags.emplace_back(flag);
                }
                return true;
            };
            // Blocked addresses come before allowed ones. If the blocked read fails, the allowed
            // read never runs. If only the allowed read fails, the blocked entries stay in the
            // lists while succeeded is false.
            succeeded = store && append(User::kBlockedWebsites, kBlockedFlag) &&
                        append(User::kAllowedWebsites, kAllowedFlag);
        }
        VLOG(1, kLogFile, kFunction, L"CBvParentalControls::GetWebsitesProc Return website list for user \"%ls\"",
             static_cast<const wchar_t*>(user) ? static_cast<const wchar_t*>(user) : L"");
        // Arguments in order: the user id as given, the addresses, their flags, success, the
        // message, and the last read's HRESULT.
        return NotifyCallback(callback, kFunction, L"NotifyWebsites",
                              {given, MakeVariantList(addresses), MakeVariantList(flags), _variant_t(succeeded),
                               _variant_t(succeeded ? L"" : kListsUnread), _variant_t(static_cast<long>(lastRead))});
    });
}

std::wstring CBvParentalControls::_NormaliseWebsite(std::wstring text)
{
    // Trailing dots are all removed and the text returns at once. Example: "a.com..." becomes
    // "a.com", and the path or port step is skipped.
    if (!text.empty() && text.back() == L'.') {
        while (!text.empty() && text.back() == L'.')
            text.pop_back();
        return text;
    }
    // One dot before the path or the port, at its first place only.
    size_t at = text.find(L"./");
    if (at == std::wstring::npos)
        at = text.find(L".:");
    if (at != std::wstring::npos)
        text.erase(at, 1);
    return text;
}

// Splits at the first slash or backslash. The part before it may hold only host characters, and
// the part after only URL characters.
bool CBvParentalControls::_ValidateWebsiteChars(const std::wstring& text)
{
    // A leading hyphen makes the host invalid.
    if (text.empty() || text.front() == L'-')
        return false;
    const size_t separator = text.find_first_of(L"/\\");
    if (separator == 0)
        return false;  // no host
    const size_t hostEnd = separator == std::wstring::npos ? text.size() : separator;
    for (size_t index = 0; index < hostEnd; ++index)
        if (!_IsHostChar(text[index]))
            return false;
    // Without a path, at least two characters are needed: "a" fails and "ab" passes.
    if (separator == std::wstring::npos)
        return text.size() > 1;  // a one-character host is none
    for (size_t index = separator + 1; index < text.size(); ++index)
        if (!_IsUrlChar(text[index]))
            return false;
    return true;
}

bool CBvParentalControls::_IsHostChar(wchar_t c)
{
    // ASCII only. ':' is allowed so that a port can follow the host, and upper case passes even
    // though TypedAddress already lowered it.
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'-' ||
           c == L'.' || c == L'_' || c == L':';
}

bool CBvParentalControls::_IsUrlChar(wchar_t c)
{
    // Adds the path and query punctuation, including backslash and '%', to the host characters.
    return _IsHostChar(c) || std::wstring_view(L"$-_.+!*\\(),;/?:@=&~#^%").find(c) != std::wstring_view::npos;
}
