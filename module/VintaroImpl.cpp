/*
 * Answers the parental-control requests that arrive on the bus. start resolves the
 * settings-manager client and binds each catalogue entry's member handler to this object; each
 * handler then parses its message, reads or writes the settings manager, and publishes a JSON
 * answer through the base module. Password requests pass through
 * setParentalControlGvsPasswordMessages, verifyPassword and storePasswordHash, which store only a
 * hash under the SetAdminPassword property and rewrite a clear-text value the first time it
 * verifies. Control-data requests pass through withControlData, which checks the user and, for
 * writers, the whole body before its lambda runs. Every handler depends on m_settingsManager as
 * set by start, and each path checks it for empty before use.
 */
#include "VintaroImpl.h"

#include <chrono>
#include <functional>
#include <new>
#include <utility>

#include "AdminPasswordHash.h"
#include "ControlDataBody.h"
#include "EmbeddedNul.h"
#include "GvsControlData.h"
#include "GvsJSONMessages.h"
#include "Logging.h"
#include "ProtectionState.h"
#include "SetLegacy.h"

namespace Halden {

namespace {

constexpr wchar_t kLogFile[] = L"VintaroImpl";
// Every settings-manager read and write in this file waits at most this long.
const std::chrono::milliseconds kSettingsTimeout(5000);

constexpr wchar_t kPasswordProperty[] = L"Core.ParentalControls.SetAdminPassword";
constexpr wchar_t kHintProperty[] = L"Core.ParentalControls.AdminPasswordHint";
constexpr wchar_t kControlDataProperty[] = L"Core.ParentalControls.SetGVSProtection";

// The mode goes both to setParentalControlGvsPasswordMessages, to choose the fields and the
// answer, and unchanged to CSetLegacy::SetPassword.
constexpr BYTE kSetMode = 0;
constexpr BYTE kChangeMode = 1;

using Handler = DWORD (VintaroImpl::*)(std::shared_ptr<Message>);

// Pairs a bus request name with the member handler that start binds to this object.
struct Request {
    const wchar_t* name;
    Handler handler;
};

// The requests in catalogue order, which is also the order of subscription.
const Request kRequests[] = {
    {L"Core.ParentalControls.RefreshState", &VintaroImpl::handleParentalControlState},
    {L"Core.ParentalControls.RefreshAdminPasswordIsSet", &VintaroImpl::handleParentalControlPWIsSet},
    {L"Core.ParentalControls.SetAdminPassword", &VintaroImpl::handleParentalControlSetPW},
    {L"Core.ParentalControls.ChangeAdminPassword", &VintaroImpl::handleParentalControlChangePW},
    {L"Core.ParentalControls.VerifyAdminPassword", &VintaroImpl::handleParentalControlVerifyPW},
    {L"Core.ParentalControls.RefreshAdminPasswordHint", &VintaroImpl::handleParentalControlPWHint},
    {L"Core.ParentalControls.SetGVSProtection", &VintaroImpl::handleSetProtectionControls},
    {L"Core.ParentalControls.RefreshGVSUser", &VintaroImpl::handleRefreshGVSUser},
    {L"Core.ParentalControls.UpdateGVSProtection", &VintaroImpl::handleUpdateGVSControl},
    {L"Core.ParentalControls.RemoveGVSUser", &VintaroImpl::handleRemoveGSVUser},
    {L"Core.ParentalControls.UnprotectGVSUser", &VintaroImpl::handleUnprotectUser},
};

// Each user's record is its own property. For example, user "1002" gives
// "Core.ParentalControls.SetGVSProtection.1002".
std::wstring UserKey(const std::wstring& user)
{
    return std::wstring(kControlDataProperty) + L"." + user;
}

}  // namespace

// An empty factory is replaced by one allocated with nothrow. If that allocation fails,
// m_parentalControlFactory stays empty and handleParentalControlState answers
// MODULE_STATUS_UNSUCCESSFUL.
VintaroImpl::VintaroImpl(std::shared_ptr<Vantor::IOCContainer> container,
                         std::shared_ptr<ParentalControlFactory> factory)
    : BaseModule(std::move(container)),
      m_parentalControlFactory(factory ? std::move(factory)
                                       : std::shared_ptr<ParentalControlFactory>(new (std::nothrow)
                                                                                     ParentalControlFactory))
{
}

VintaroImpl::~VintaroImpl()
{
    // The host may destroy the module while the bus still delivers requests to it: the handlers
    // run on the bus library's thread and use the settings manager, the factory, the container
    // and the properties. Ending the subscriptions waits for a handler still running, so none
    // runs once they are released.
    m_subscriptions.end();
    // These are released only after the subscriptions have ended, so no handler can see them go.
    m_settingsManager.reset();
    m_parentalControlFactory.reset();
}

ModuleStatus VintaroImpl::start()
{
    // Resolved before any subscription, because every handler reads m_settingsManager and none may
    // run before it is set.
    m_settingsManager = getSettingsManager();
    if (!m_settingsManager) {
        VLOG(4, kLogFile, L"Halden::VintaroImpl::start", L"Failed to obtain the Setting Manager");
        return MODULE_STATUS_UNSUCCESSFUL;
    }
    for (const Request& request : kRequests) {
        // The handler is bound to this raw pointer, which is why the destructor ends the
        // subscriptions first.
        const DWORD status =
            m_subscriptions.subscribe(request.name, std::bind(request.handler, this, std::placeholders::_1));
        if (status != MODULE_STATUS_SUCCESS) {
            VLOG(4, kLogFile, L"Halden::VintaroImpl::start", L"Failed subscribe %ls", request.name);
            return status;
        }
    }
    return MODULE_STATUS_SUCCESS;
}

std::shared_ptr<SettingsManagerClient> VintaroImpl::getSettingsManager()
{
    // Looks the client up in the module's container; an empty result makes start fail.
    return resolve<SettingsManagerClient>();
}

DWORD VintaroImpl::handleParentalControlState(std::shared_ptr<Message> message)
{
    // A request without a message is refused and nothing is published.
    if (!message)
        return MODULE_STATUS_INVALID_PARAMETER;
    VLOG(1, kLogFile, L"Halden::VintaroImpl::handleParentalControlState", L"Processing: %ls %ls",
         message->getName().c_str(), message->getPayload().c_str());
    // Empty only when the constructor's nothrow allocation failed.
    if (!m_parentalControlFactory) {
        VLOG(4, kLogFile, L"Halden::VintaroImpl::handleParentalControlState", L"Failed to create ParentalControlWrapper");
        return MODULE_STATUS_UNSUCCESSFUL;
    }
    std::wstring state;
    // Fills the state text. On failure nothing is published and the request is reported
    // unsuccessful.
    if (!QueryProtectionState(*m_parentalControlFactory, state))
        return MODULE_STATUS_UNSUCCESSFUL;
    return publish(CGvsJSONMessages::getState(state));
}

DWORD VintaroImpl::handleParentalControlPWIsSet(std::shared_ptr<Message>)
{
    // The message is ignored. The answer is only whether a non-empty password property exists.
    return publish(CGvsJSONMessages::getAdminPasswordIsSet(isPasswordSet()));
}

DWORD VintaroImpl::handleParentalControlSetPW(std::shared_ptr<Message> message)
{
    return setParentalControlGvsPasswordMessages(std::move(message), kSetMode);
}

DWORD VintaroImpl::handleParentalControlChangePW(std::shared_ptr<Message> message)
{
    return setParentalControlGvsPasswordMessages(std::move(message), kChangeMode);
}

DWORD VintaroImpl::handleParentalControlVerifyPW(std::shared_ptr<Message> message)
{
    // kVerifyPassword selects which members getPasswordData requires. A message without them is
    // refused without any published answer.
    const CGvsPasswordData data = CGvsJSONMessages::getPasswordData(std::move(message),
                                                                    CGvsJSONMessages::kVerifyPassword);
    if (!data.valid) {
        VLOG(4, kLogFile, L"Halden::VintaroImpl::handleParentalControlVerifyPW",
             L"Verify Password failed: invalid Paramater");
        return MODULE_STATUS_INVALID_PARAMETER;
    }
    return publish(CGvsJSONMessages::getAdminPasswordVerified(verifyPassword(data.password)));
}

DWORD VintaroImpl::handleParentalControlPWHint(std::shared_ptr<Message>)
{
    std::wstring hint;
    // A missing or unreadable hint is published as an empty hint rather than failing the request.
    if (!m_settingsManager || !m_settingsManager->getProperty(kHintProperty, hint, kSettingsTimeout))
        hint.clear();
    return publish(CGvsJSONMessages::getAdminPasswordHint(hint));
}

DWORD VintaroImpl::setParentalControlGvsPasswordMessages(std::shared_ptr<Message> message, BYTE mode)
{
    // The mode picks the member set: a change also needs the old password.
    const CGvsPasswordData data = CGvsJSONMessages::getPasswordData(
        std::move(message), mode == kChangeMode ? CGvsJSONMessages::kChangePassword : CGvsJSONMessages::kSetPassword);
    if (!data.valid) {
        VLOG(4, kLogFile, L"Halden::VintaroImpl::setParentalControlGvsPasswordMessages",
             L"Password Setting failed: invalid Parameters");
        return MODULE_STATUS_INVALID_PARAMETER;
    }
    // The configuration store checks the old password of a change itself; what it answers
    // decides nothing here.
    CSetLegacy::SetPassword(data, mode);
    if (mode == kChangeMode) {
        // The old password is verified before the new one is stored. Short-circuiting means a
        // wrong old password leaves the store untouched and publishes false, while the handler
        // still returns publish's status.
        const bool changed = verifyPassword(data.oldPassword) && setPassword(data.password, data.hint);
        return publish(CGvsJSONMessages::getAdminPasswordChanged(changed));
    }
    // A set has no old-password check. A failed store returns MODULE_STATUS_UNSUCCESSFUL and
    // publishes nothing.
    if (!setPassword(data.password, data.hint))
        return MODULE_STATUS_UNSUCCESSFUL;
    return publish(CGvsJSONMessages::getAdminPasswordSet());
}

bool VintaroImpl::verifyPassword(const std::wstring& password)
{
    std::wstring stored;
    // A missing or unreadable password property counts as a wrong password.
    if (!m_settingsManager || !m_settingsManager->getProperty(kPasswordProperty, stored, kSettingsTimeout)) {
        VLOG(1, kLogFile, L"Halden::VintaroImpl::verifyPassword", L"No GVS Admin Password in Setting Manager");
        return false;
    }
    // The stored text is either a hash or, from an earlier store, the password itself. verify
    // tells the two apart.
    switch (AdminPasswordHash::verify(password, stored)) {
    case AdminPasswordHash::Verdict::Right:
        return true;
    case AdminPasswordHash::Verdict::RightInTheClear:
        // Kept in the clear by an earlier version: from now on only the hash is kept. The
        // password was right whether or not the hash can be stored.
        if (!storePasswordHash(password))
            VLOG(2, kLogFile, L"Halden::VintaroImpl::verifyPassword",
                 L"Could not replace the clear-text Password in Setting Manager");
        return true;
    case AdminPasswordHash::Verdict::Wrong:
        break;
    }
    // Reached for Verdict::Wrong.
    return false;
}

bool VintaroImpl::setPassword(const std::wstring& password, const std::wstring& hint)
{
    if (!storePasswordHash(password)) {
        VLOG(4, kLogFile, L"Halden::VintaroImpl::setPassword", L"Could not set Password in Setting Manager");
        return false;
    }
    // The hint's write result is ignored. Once the hash is stored the password counts as set, even
    // if the hint is not stored.
    m_settingsManager->setProperty(kHintProperty, hint, kSettingsTimeout);
    return true;
}

bool VintaroImpl::storePasswordHash(const std::wstring& password)
{
    if (!m_settingsManager)
        return false;
    // The work factor comes from the module's properties. When it is absent, iterationsFromSetting
    // receives an empty string and chooses the count itself.
    const auto& properties = getProperties();
    const auto setting = properties.find(kPasswordIterationsProperty);
    const unsigned long iterations =
        AdminPasswordHash::iterationsFromSetting(setting == properties.end() ? std::wstring() : setting->second);
    std::wstring stored;
    // The property is written only when the hash could be made, so a failed make leaves the old
    // value in place.
    return AdminPasswordHash::make(password, iterations, stored) &&
           m_settingsManager->setProperty(kPasswordProperty, stored, kSettingsTimeout);
}

bool VintaroImpl::isPasswordSet()
{
    std::wstring stored;
    if (!m_settingsManager || !m_settingsManager->getProperty(kPasswordProperty, stored, kSettingsTimeout)) {
        VLOG(1, kLogFile, L"Halden::VintaroImpl::isPasswordSet", L"No GVS Admin Password in Setting Manager");
        return false;
    }
    // A present but empty value counts as no password.
    return !stored.empty();
}

DWORD VintaroImpl::getControlData(const std::shared_ptr<Message>& message, CGvsControlData& record)
{
    if (!message) {
        VLOG(4, kLogFile, L"Halden::VintaroImpl::getControlData", L"No data setting GVS Control");
        return MODULE_STATUS_INVALID_PARAMETER;
    }
    // Read up to its NUL, an identifier "1002", a NUL and more would be user 1002's key.
    if (EmbeddedNul::inMember(message->getPayload(), L"user")) {
        VLOG(4, kLogFile, L"Halden::VintaroImpl::getControlData", L"Refused a GVS user identifier holding a NUL");
        return MODULE_STATUS_INVALID_PARAMETER;
    }
    // Reset first, so that members the payload lacks cannot keep values from an earlier use of the
    // record.
    record = CGvsControlData();
    record.fromJSON(message->getPayload());
    // A payload without a user is reported as unsuccessful, not as an invalid parameter.
    if (record.user.empty()) {
        VLOG(4, kLogFile, L"Halden::VintaroImpl::getControlData", L"Invalid Paramater for setting GVS Control data");
        return MODULE_STATUS_UNSUCCESSFUL;
    }
    return MODULE_STATUS_SUCCESS;
}

DWORD VintaroImpl::withControlData(const std::shared_ptr<Message>& message, Reading reading,
                                   const std::function<DWORD(CGvsControlData&)>& handle)
{
    CGvsControlData record;
    const DWORD status = getControlData(message, record);
    if (status != MODULE_STATUS_SUCCESS)
        return status;
    // Checked on the raw payload only after the user check, so the log can name the user.
    if (reading == Reading::Whole && !ControlDataBody::isWritable(message->getPayload())) {
        VLOG(4, kLogFile, L"Halden::VintaroImpl::withControlData", L"Refused malformed GVS Control data for %ls",
             record.user.c_str());
        return MODULE_STATUS_INVALID_PARAMETER;
    }
    // The handler's status is returned as it stands; withControlData adds no publication of its
    // own.
    return handle(record);
}

DWORD VintaroImpl::storeControlData(const std::wstring& user, CGvsControlData& record)
{
    // The key is built from the user argument, not from the record, and the whole record is
    // serialized with getJSON.
    if (!m_settingsManager || !m_settingsManager->setProperty(UserKey(user), record.getJSON(), kSettingsTimeout)) {
        VLOG(4, kLogFile, L"Halden::VintaroImpl::storeControlData", L"Could not set Data in SettingsManager for %ls",
             user.c_str());
        return MODULE_STATUS_UNSUCCESSFUL;
    }
    return MODULE_STATUS_SUCCESS;
}

DWORD VintaroImpl::handleSetProtectionControls(std::shared_ptr<Message> message)
{
    return withControlData(message, Reading::Whole, [this](CGvsControlData& record) -> DWORD {
        // The configuration store is written first. If it fails, the settings manager keeps its
        // old record.
        if (FAILED(CSetLegacy::SetAllData(record)))
            return MODULE_STATUS_UNSUCCESSFUL;
        return storeControlData(record.user, record);
    });
}

DWORD VintaroImpl::handleUpdateGVSControl(std::shared_ptr<Message> message)
{
    // The lambda runs inside withControlData before this call returns, so capturing message by
    // reference leaves it valid.
    return withControlData(message, Reading::Whole, [this, &message](CGvsControlData& request) -> DWORD {
        std::wstring stored;
        // An update needs an existing record. A user never set through SetGVSProtection is
        // answered unsuccessful.
        if (!m_settingsManager || !m_settingsManager->getProperty(UserKey(request.user), stored, kSettingsTimeout)) {
            VLOG(4, kLogFile, L"Halden::VintaroImpl::handleUpdateGVSControl",
                 L"Could not get Data in SettingsManager for %ls", request.user.c_str());
            return MODULE_STATUS_UNSUCCESSFUL;
        }
        // A stored record that parses without a user is treated as unusable.
        CGvsControlData merged(stored);
        if (merged.user.empty())
            return MODULE_STATUS_UNSUCCESSFUL;
        // Only the sections the message carries are flagged, and only they reach the store.
        merged.requiredChanged = false;
        merged.optionalChanged = false;
        merged.calendarChanged = false;
        // The payload is laid over the stored record. For example, a message carrying only the
        // calendar section leaves the required and optional sections with their stored values, and
        // they stay unflagged.
        merged.fromJSON(message->getPayload());
        // Checked again after the overlay, so no record without a user reaches the configuration
        // store.
        if (merged.user.empty())
            return MODULE_STATUS_UNSUCCESSFUL;
        if (FAILED(CSetLegacy::UpdateAllData(merged)))
            return MODULE_STATUS_UNSUCCESSFUL;
        // Stored under the user named in the message, the same key the stored record was read
        // from.
        return storeControlData(request.user, merged);
    });
}

DWORD VintaroImpl::handleRefreshGVSUser(std::shared_ptr<Message> message)
{
    // Lenient because only the user is read from the body; the published data comes from the
    // store.
    return withControlData(message, Reading::Lenient,
                           [this](CGvsControlData& record) { return publishUserData(UserKey(record.user)); });
}

// Takes the full property key, not the user. It publishes the stored record re-serialized, not the
// raw stored text.
DWORD VintaroImpl::publishUserData(const std::wstring& key)
{
    std::wstring stored;
    if (!m_settingsManager || !m_settingsManager->getProperty(key, stored, kSettingsTimeout)) {
        VLOG(4, kLogFile, L"Halden::VintaroImpl::publishUserData", L"Could not get Data in SettingsManager for %ls",
             key.c_str());
        return MODULE_STATUS_UNSUCCESSFUL;
    }
    CGvsControlData record(stored);
    if (record.user.empty())
        return MODULE_STATUS_UNSUCCESSFUL;
    return publish(CGvsJSONMessages::getGVSControlData(record.getJSON(), record.user));
}

DWORD VintaroImpl::handleRemoveGSVUser(std::shared_ptr<Message> message)
{
    return withControlData(message, Reading::Lenient, [this](CGvsControlData& record) -> DWORD {
        // Any refusal from the settings manager is reported unsuccessful and nothing is published.
        if (!m_settingsManager || !m_settingsManager->removeProperty(UserKey(record.user), kSettingsTimeout)) {
            VLOG(4, kLogFile, L"Halden::VintaroImpl::handleRemoveGSVUser",
                 L"Could not fully remove user Data in Settings Manager");
            return MODULE_STATUS_UNSUCCESSFUL;
        }
        return MODULE_STATUS_SUCCESS;
    });
}

DWORD VintaroImpl::handleUnprotectUser(std::shared_ptr<Message> message)
{
    return withControlData(message, Reading::Lenient, [this](CGvsControlData& record) -> DWORD {
        // The configuration store's answer is ignored. The settings manager then keeps
        // getUserJSON's text in place of the full record.
        CSetLegacy::UnprotectUser(record);
        if (!m_settingsManager ||
            !m_settingsManager->setProperty(UserKey(record.user), record.getUserJSON(), kSettingsTimeout)) {
            VLOG(4, kLogFile, L"Halden::VintaroImpl::handleUnprotectUser", L"Could Uprotect user  %ls",
                 record.user.c_str());
            return MODULE_STATUS_UNSUCCESSFUL;
        }
        // Publishes the state "off" only after the settings-manager write succeeded.
        return publish(CGvsJSONMessages::getState(L"off"));
    });
}

}  // namespace Halden
