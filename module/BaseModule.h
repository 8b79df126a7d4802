#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "IOCContainer.h"
#include "MessageBus.h"
#include "Module.h"
#include "ModuleManagerShim.h"

namespace Halden {

// The base of every module object: keeps what the host hands over at initialisation (names,
// property pairs, the module-manager access, the bus connection), is itself a MessageBus that
// forwards to that connection, and passes directly delivered messages to the connection's
// own subscriptions. Before a bus is set every bus operation answers
// MODULE_STATUS_INVALID_STATE. No lock: the host initialises before any delivery.
class BaseModule : public Module, public MessageBus {
public:
    using PropertyMap = std::unordered_map<std::wstring, std::wstring>;

    // An empty container is replaced by a new one.
    explicit BaseModule(std::shared_ptr<Vantor::IOCContainer> container);
    ~BaseModule() override;

    BaseModule(const BaseModule&) = delete;
    BaseModule& operator=(const BaseModule&) = delete;

    ModuleStatus initialize() override;
    ModuleStatus start() override;
    ModuleStatus stop() override;
    ModuleStatus uninitialize() override;

    // Names and properties are replaced whatever follows; a missing manager or bus is
    // refused with MODULE_STATUS_INVALID_PARAMETER. The bus is also registered in the
    // container as MessageBus.
    virtual ModuleStatus baseInitialize(const std::wstring& name, const std::wstring& secondName,
                                        const PropertyMap& properties,
                                        std::shared_ptr<internal::ModuleManagerShim> manager,
                                        std::shared_ptr<MessageBus> bus);

    // Runs the handlers of every matching subscription of the module's bus client now, on
    // the calling thread.
    ModuleStatus directMessage(std::shared_ptr<Message> message);

    // The container's instance for T; empty when there is none or the lookup threw.
    template <typename T>
    std::shared_ptr<T> resolve() const noexcept
    {
        try {
            return m_container->resolve<T>();
        } catch (...) {
            return nullptr;
        }
    }

    DWORD publish(const std::shared_ptr<Message>& message) override;
    DWORD publishEx(const std::shared_ptr<Message>& message) override;
    DWORD request(const std::shared_ptr<Message>& message, ReplyHandler callback,
                  const std::chrono::milliseconds& timeout) override;
    DWORD request(const std::shared_ptr<Message>& message, std::shared_ptr<Reply>& reply,
                  const std::chrono::milliseconds& timeout) override;
    DWORD requestEx(const std::shared_ptr<Message>& message, ReplyHandler callback,
                    const std::chrono::milliseconds& timeout) override;
    DWORD requestEx(const std::shared_ptr<Message>& message, std::shared_ptr<Reply>& reply,
                    const std::chrono::milliseconds& timeout) override;
    DWORD subscribe(const std::wstring& name, const std::wstring& alias, MessageHandler handler) override;
    DWORD subscribe(const std::wstring& name, MessageHandler handler) override;
    DWORD subscribeSession(const std::wstring& name, const std::wstring& alias, MessageHandler handler) override;
    DWORD subscribeSession(const std::wstring& name, MessageHandler handler) override;
    DWORD subscribeFilter(const std::wstring& nameRegex, const std::wstring& alias, MessageHandler handler) override;
    DWORD subscribeFilter(const std::wstring& nameRegex, MessageHandler handler) override;
    DWORD subscribeFilterSession(const std::wstring& nameRegex, const std::wstring& alias,
                                 MessageHandler handler) override;
    DWORD subscribeFilterSession(const std::wstring& nameRegex, MessageHandler handler) override;
    DWORD unsubscribe(const std::wstring& alias) override;

    const std::wstring& getName() const { return m_name; }
    const std::wstring& getSecondName() const { return m_secondName; }
    const PropertyMap& getProperties() const { return m_properties; }
    const std::shared_ptr<internal::ModuleManagerShim>& getModuleManager() const { return m_moduleManager; }
    const std::shared_ptr<MessageBus>& getMessageBus() const { return m_messageBus; }
    const std::shared_ptr<Vantor::IOCContainer>& getContainer() const { return m_container; }

private:
    std::wstring m_name;
    std::wstring m_secondName;
    PropertyMap m_properties;
    std::shared_ptr<internal::ModuleManagerShim> m_moduleManager;
    std::shared_ptr<MessageBus> m_messageBus;
    std::shared_ptr<Vantor::IOCContainer> m_container;
};

}  // namespace Halden
