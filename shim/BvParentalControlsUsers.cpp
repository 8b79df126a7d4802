// Whether parental control is configured, the computer's Windows users with their protection
// marks, marking users protected or unprotected, the guest check, and the publication of the
// machine's protection state on the message bus.
#include "BvParentalControls.h"

#include <memory>

#include "AnalyticsAPI/internal/Event.h"
#include "JSONParser.h"
#include "Logging.h"
#include "MessageBusClient.h"
#include "MethodArguments.h"
#include "StoreStatus.h"
#include "WindowsUserRows.h"

namespace {

constexpr wchar_t kLogFile[] = L"BvParentalControls";
constexpr wchar_t kNoUserFound[] = L"No user found!";

constexpr wchar_t kStateMessage[] = L"Core.ParentalControls.State";
constexpr wchar_t kStateSource[] = L"GVS";
constexpr wchar_t kStateOn[] = L"on";
constexpr wchar_t kStateOff[] = L"off";

// SetUserProtected's marks.
constexpr long kProtect = -1;
constexpr long kUnprotect = 0;

// configurationStatus
constexpr long kNotConfigured = 1;
constexpr long kConfigured = 2;

// The four parallel lists GetUsers puts, one element per usable row.
struct UserLists {
    std::vector<_variant_t> names, isProtected, isAdmin, ids;
};

}  // namespace

STDMETHODIMP CBvParentalControls::GetConfigurationStatus(VARIANT vtDisp, LONG* plResult)
{
    return RunReportingMethod(vtDisp, plResult, [this](const CResultObject& result, LONG&) {
        // Another process may have set the store up since: a fresh store object reads afresh.
        // An object that never got a store does not try again.
        if (m_store) {
            m_store = IGvsConfigPtr();  // the old one goes before the new one comes
            m_store = _GetGVSConfigInstance();
            VLOG(1, kLogFile, L"CBvParentalControls::GetConfigurationStatus", L"Reloaded gvskesp");
        }
        SHORT needed = 0;
        if (!m_store || FAILED(m_store->GetSetupNeeded(&needed)))
            return _ReportFailure(result, nullptr);
        result.Put(L"configurationStatus", _variant_t(needed == 0 ? kConfigured : kNotConfigured));
        return _ReportSuccess(result);
    });
}

STDMETHODIMP CBvParentalControls::GetUsers(VARIANT vtDisp, LONG* plResult)
{
    return RunReportingMethod(vtDisp, plResult, [this](const CResultObject& result, LONG&) {
        _variant_t answer;
        if (!m_store || FAILED(m_store->GetWindowsUsers(&answer)))
            return _ReportFailure(result, nullptr);
        std::vector<CWindowsUserRows::User> users;
        switch (CWindowsUserRows::Read(answer, users)) {
        case CWindowsUserRows::Outcome::NotRows:
            return _ReportFailure(result, kNoUserFound);
        case CWindowsUserRows::Outcome::NotVariantRows:
            return _ReportFailure(result, nullptr);
        case CWindowsUserRows::Outcome::Read:
            break;
        }
        UserLists lists;
        for (const CWindowsUserRows::User& user : users) {
            lists.names.push_back(user.name);
            lists.ids.push_back(user.id);
            lists.isAdmin.push_back(user.isAdmin);
            SHORT isProtected = 0;
            if (FAILED(m_store->IsUserProtected(V_BSTR(&user.id), &isProtected)))
                isProtected = 0;  // a user whose mark cannot be read counts as unprotected
            lists.isProtected.push_back(_variant_t(isProtected));
        }
        result.PutList(L"name", lists.names);
        result.PutList(L"isprotected", lists.isProtected);
        result.PutList(L"iswindowsadmin", lists.isAdmin);
        result.PutList(L"userID", lists.ids);
        return _ReportSuccess(result);
    });
}

STDMETHODIMP CBvParentalControls::UnProtectUser(VARIANT vbstrUserID, VARIANT vtDisp, LONG* plResult)
{
    return RunReportingMethod(vtDisp, plResult, [&](const CResultObject& result, LONG& status) {
        _bstr_t user;
        if (!m_store || !MethodArguments::UserId(vbstrUserID, user))
            return _ReportFailure(result, nullptr);
        const HRESULT hr = m_store->SetUserProtected(user, kUnprotect, &status);
        if (StoreStatus::CallFailed(hr, status))
            return _ReportFailure(result, nullptr);
        // "off" even while other users stay protected: the bus module works out the real state
        // on its next refresh.
        PublishState(kStateOff);
        SendProtectStatusEvent(L"unprotected");
        return _ReportSuccess(result);
    });
}

STDMETHODIMP CBvParentalControls::GetIsWindowsGuest(VARIANT vtDisp, LONG* plResult)
{
    return RunReportingMethod(vtDisp, plResult, [this](const CResultObject& result, LONG&) {
        result.Put(L"iswindowsguest", _variant_t(_IsWindowsGuest()));
        return _ReportSuccess(result);
    });
}

HRESULT CBvParentalControls::_PrepareUser(BSTR user, long* status)
{
    if (!m_store)
        return E_UNEXPECTED;
    if (!status)
        return E_POINTER;
    HRESULT hr = m_store->IsUserKnown(user, status);
    if (FAILED(hr))
        return hr;
    if (*status == 0) {
        VLOG(1, kLogFile, L"CBvParentalControls::_PrepareUser", L"CBvParentalControls::PrepareUser Add a new user: %ls",
             user ? user : L"");
        hr = m_store->AddUser(user, status);
        if (FAILED(hr))
            return hr;
    }
    SHORT isProtected = 0;
    hr = m_store->IsUserProtected(user, &isProtected);
    if (FAILED(hr) || isProtected != 0)
        return hr;
    VLOG(1, kLogFile, L"CBvParentalControls::_PrepareUser", L"CBvParentalControls::PrepareUser Mark user %ls as PROTECTED",
         user ? user : L"");
    hr = m_store->SetUserProtected(user, kProtect, status);
    if (StoreStatus::CallFailed(hr, *status))
        return hr;
    PublishState(kStateOn);
    SendProtectStatusEvent(L"protected");
    return hr;
}

bool CBvParentalControls::_IsWindowsGuest() const
{
    std::vector<BYTE> buffer;
    if (!m_readTokenGroups(buffer))
        return false;
    const TOKEN_GROUPS* groups = TokenGroupsIn(buffer);
    if (!groups)
        return false;
    BYTE guests[SECURITY_MAX_SID_SIZE] = {};
    DWORD size = sizeof(guests);
    if (!CreateWellKnownSid(WinBuiltinGuestsSid, nullptr, guests, &size))
        return false;
    for (DWORD index = 0; index < groups->GroupCount; ++index) {
        const PSID sid = groups->Groups[index].Sid;
        if (sid && IsValidSid(sid) && EqualSid(sid, guests)) {
            VLOG(1, kLogFile, L"CBvParentalControls::_IsWindowsGuest", L"CBvParentalControls::_IsWindowsGuest returning TRUE");
            return true;
        }
    }
    VLOG(1, kLogFile, L"CBvParentalControls::_IsWindowsGuest", L"CBvParentalControls::_IsWindowsGuest returning FALSE");
    return false;
}

void CBvParentalControls::PublishState(const wchar_t* state) noexcept
{
    constexpr wchar_t kFunction[] = L"CBvParentalControls::PublishState";
    try {
        // A client of its own for each publication, destroyed when it leaves this scope.
        const std::unique_ptr<Halden::MessageBus> bus = Halden::MessageBusClient::getInstance();
        if (!bus) {
            VLOG(4, kLogFile, kFunction, L"Failed creating message bus");
            return;
        }
        Halden::JSONParser body;
        body.setString(L"state", state);
        const std::wstring payload = body.serialize();
        VLOG(1, kLogFile, kFunction, L"Sending: %ls %ls", kStateMessage, payload.c_str());
        const std::shared_ptr<Halden::Message> message = Halden::Message::create(kStateMessage, kStateSource, payload);
        if (!message) {
            VLOG(4, kLogFile, kFunction, L"Failed creating message");
            return;
        }
        if (bus->publish(message) != 0)
            VLOG(4, kLogFile, kFunction, L"Failed publish");
    } catch (...) {
        // Only memory can run out here; the method that asked goes on as if published.
        VLOG(4, kLogFile, kFunction, L"Failed creating message");
    }
}

void CBvParentalControls::SendProtectStatusEvent(const wchar_t* label) noexcept
{
    try {
        Halden::Analytics::v2::CEvent event(L"GVS.ProtectStatus");
        event.SetCategory(L"ParentalControl").SetAction(L"GVSProtectionStatus").SetLabel(label).AddUserInitiated(true);
        event.Send();
    } catch (...) {
        // Analytics never changes the outcome of the method that sends.
    }
}
