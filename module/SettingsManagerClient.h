#pragma once

#include <windows.h>

#include <memory>

#include "IOCContainer.h"
#include "MessageBus.h"
#include "SettingsManager.h"

namespace Halden {

// The settings manager reached over the bus. Every request is its own message, reply and
// JSON documents; protocol failures are logged and answered with false (or false entries),
// never thrown. Notification handlers run on the bus library's delivery thread for the
// client's connection. No lock of its own: the bus client guards its tables.
class SettingsManagerClient : public SettingsManager {
public:
    // An empty bus is replaced by a bus client of its own over the bus library; that throws
    // ModuleException when the library cannot be loaded.
    explicit SettingsManagerClient(std::shared_ptr<MessageBus> bus);
    ~SettingsManagerClient() override;

    SettingsManagerClient(const SettingsManagerClient&) = delete;
    SettingsManagerClient& operator=(const SettingsManagerClient&) = delete;

    // A client with its own bus connection, or null (logged) when none can be made.
    static std::unique_ptr<SettingsManagerClient> getInstance();

    bool setProperty(const std::wstring& name, double value, const Timeout& timeout) override;
    bool setProperty(const std::wstring& name, unsigned int value, const Timeout& timeout) override;
    bool setProperty(const std::wstring& name, unsigned long long value, const Timeout& timeout) override;
    bool setProperty(const std::wstring& name, unsigned long value, const Timeout& timeout) override;
    bool setProperty(const std::wstring& name, long long value, const Timeout& timeout) override;
    bool setProperty(const std::wstring& name, int value, const Timeout& timeout) override;
    bool setProperty(const std::wstring& name, bool value, const Timeout& timeout) override;
    bool setProperty(const std::wstring& name, const wchar_t* value, const Timeout& timeout) override;
    bool setProperty(const std::wstring& name, const std::wstring& value, const Timeout& timeout) override;
    ResultMap setProperties(const ValueMap& values, const Timeout& timeout) override;

    bool setVolatileProperty(const std::wstring& name, double value, const Timeout& timeout) override;
    bool setVolatileProperty(const std::wstring& name, unsigned int value, const Timeout& timeout) override;
    bool setVolatileProperty(const std::wstring& name, unsigned long long value, const Timeout& timeout) override;
    bool setVolatileProperty(const std::wstring& name, unsigned long value, const Timeout& timeout) override;
    bool setVolatileProperty(const std::wstring& name, long long value, const Timeout& timeout) override;
    bool setVolatileProperty(const std::wstring& name, int value, const Timeout& timeout) override;
    bool setVolatileProperty(const std::wstring& name, bool value, const Timeout& timeout) override;
    bool setVolatileProperty(const std::wstring& name, const wchar_t* value, const Timeout& timeout) override;
    bool setVolatileProperty(const std::wstring& name, const std::wstring& value, const Timeout& timeout) override;
    ResultMap setVolatileProperties(const ValueMap& values, const Timeout& timeout) override;

    bool getProperty(const std::wstring& name, double& value, const Timeout& timeout) override;
    bool getProperty(const std::wstring& name, unsigned int& value, const Timeout& timeout) override;
    bool getProperty(const std::wstring& name, unsigned long long& value, const Timeout& timeout) override;
    bool getProperty(const std::wstring& name, unsigned long& value, const Timeout& timeout) override;
    bool getProperty(const std::wstring& name, long long& value, const Timeout& timeout) override;
    bool getProperty(const std::wstring& name, int& value, const Timeout& timeout) override;
    bool getProperty(const std::wstring& name, bool& value, const Timeout& timeout) override;
    bool getProperty(const std::wstring& name, std::wstring& value, const Timeout& timeout) override;
    ResultMap getProperties(const NameList& names, ValueMap& values, const Timeout& timeout) override;
    bool getPropertiesByPrefix(const NameList& prefixes, ValueMap& values, const Timeout& timeout) override;
    bool getPropertiesByPrefix(const std::wstring& prefix, ValueMap& values, const Timeout& timeout) override;

    bool removeProperty(const std::wstring& name, const Timeout& timeout) override;
    ResultMap removeProperties(const NameList& names, const Timeout& timeout) override;
    ResultMap removePropertiesByPrefix(const NameList& prefixes, const Timeout& timeout) override;
    bool removePropertiesByPrefix(const std::wstring& prefix, const Timeout& timeout) override;

    bool subscribePropertySet(NameHandler handler, const std::wstring& name) override;
    bool subscribePropertySet(NameHandler handler) override;
    bool subscribePropertySetByPrefix(ValueHandler handler, const std::wstring& prefix) override;
    bool unsubscribePropertySetByPrefix(const std::wstring& prefix) override;
    bool subscribePropertyDeleteByPrefix(NameHandler handler, const std::wstring& prefix) override;
    bool unsubscribePropertyDeleteByPrefix(const std::wstring& prefix) override;
    bool subscribePropertyRemoved(NameHandler handler, const std::wstring& name) override;
    bool subscribePropertyRemoved(NameHandler handler) override;

    // Readers of the manager's notifications. A payload without the needed texts answers
    // MODULE_STATUS_DATA_ERROR and never reaches the handler; an empty handler reads nothing.
    static DWORD onPropertyNotify(std::shared_ptr<Message> message, const NameHandler& handler,
                                  const NameFilter& filter);
    static DWORD onPropertyNotifySet(std::shared_ptr<Message> message, const ValueHandler& handler);
    static DWORD onPropertyNotifyDelete(std::shared_ptr<Message> message, const NameHandler& handler);

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

// Makes the module's one settings-manager client (an empty pointer when it cannot be made)
// and registers it under the default name as both SettingsManager and SettingsManagerClient.
void registerSettingsManagerClient(Vantor::IOCContainer& container);

}  // namespace Halden
