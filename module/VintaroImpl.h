#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "BaseModule.h"
#include "ModuleSubscriptions.h"
#include "ParentalControlFactory.h"
#include "SettingsManagerClient.h"

namespace Halden {

class CGvsControlData;

// Vintaro's module object: answers the "Core.ParentalControls." requests by publication. It
// keeps the administrator password (as a salted hash), its hint and each protected user's
// control data in the settings manager, mirrors them into the configuration store, and asks
// the parental-control object for the protection state.
//
// No lock and no thread: each handler runs on the thread that delivers its message and keeps
// nothing between messages.
class VintaroImpl : public BaseModule {
public:
    // The module property that sets the administrator password's work factor (a decimal count
    // of PBKDF2 iterations; 600000 when absent).
    static constexpr wchar_t kPasswordIterationsProperty[] = L"Core.ParentalControls.AdminPasswordIterations";

    // Either may be empty: the base makes a container, and this a factory of its own.
    VintaroImpl(std::shared_ptr<Vantor::IOCContainer> container, std::shared_ptr<ParentalControlFactory> factory);
    ~VintaroImpl() override;

    // Resolves the settings manager and subscribes the eleven requests in catalogue order,
    // stopping at the first refusal (the earlier subscriptions stay).
    ModuleStatus start() override;
    // The container's settings-manager client; empty when there is none.
    virtual std::shared_ptr<SettingsManagerClient> getSettingsManager();

    DWORD handleParentalControlState(std::shared_ptr<Message> message);
    DWORD handleParentalControlPWIsSet(std::shared_ptr<Message> message);
    DWORD handleParentalControlSetPW(std::shared_ptr<Message> message);
    DWORD handleParentalControlChangePW(std::shared_ptr<Message> message);
    DWORD handleParentalControlVerifyPW(std::shared_ptr<Message> message);
    DWORD handleParentalControlPWHint(std::shared_ptr<Message> message);
    DWORD handleSetProtectionControls(std::shared_ptr<Message> message);
    DWORD handleRefreshGVSUser(std::shared_ptr<Message> message);
    DWORD handleUpdateGVSControl(std::shared_ptr<Message> message);
    DWORD handleRemoveGSVUser(std::shared_ptr<Message> message);
    DWORD handleUnprotectUser(std::shared_ptr<Message> message);

private:
    // mode 0 sets the password, 1 changes it.
    DWORD setParentalControlGvsPasswordMessages(std::shared_ptr<Message> message, BYTE mode);
    // The record parsed from the message; a status when there is no message, no user or a user
    // identifier holding a NUL.
    DWORD getControlData(const std::shared_ptr<Message>& message, CGvsControlData& record);
    // How a control-data handler reads its body: only the user matters (lenient), or, for the
    // writers, the body must be read whole with every member of its documented type; any other
    // would be written as defaults.
    enum class Reading { Lenient, Whole };
    // The handler's part after the record is read; getControlData's status, or
    // MODULE_STATUS_INVALID_PARAMETER (logged) for a body that a writer may not take, when it
    // cannot run.
    DWORD withControlData(const std::shared_ptr<Message>& message, Reading reading,
                          const std::function<DWORD(CGvsControlData&)>& handle);
    // The record as the user's property; MODULE_STATUS_UNSUCCESSFUL (logged) when refused.
    DWORD storeControlData(const std::wstring& user, CGvsControlData& record);
    DWORD publishUserData(const std::wstring& key);
    bool verifyPassword(const std::wstring& password);
    bool setPassword(const std::wstring& password, const std::wstring& hint);
    bool isPasswordSet();
    // Stores the password's hash in the settings manager.
    bool storePasswordHash(const std::wstring& password);

    std::shared_ptr<ParentalControlFactory> m_parentalControlFactory;
    std::shared_ptr<SettingsManagerClient> m_settingsManager;
    // The requests' subscriptions on the module's bus; they end before anything the handlers
    // use is released.
    ModuleSubscriptions m_subscriptions{*this};
};

}  // namespace Halden
