/*
 * Implements the module base. The lifecycle steps succeed without doing any work. baseInitialize
 * stores what the host hands over and registers the bus in the container. Every bus operation
 * forwards to the stored connection. Directly delivered messages run only when that connection is
 * a MessageBusClient, which dispatches them to its own subscriptions. Each bus operation needs
 * baseInitialize to have stored a bus first; until then it answers MODULE_STATUS_INVALID_STATE.
 */
#include "BaseModule.h"

#include <utility>

#include "Logging.h"
#include "MessageBusClient.h"

namespace Halden {

namespace {

// The log source name given to every VLOG call in this file.
constexpr wchar_t kLogFile[] = L"BaseModule";

}  // namespace

// A null argument is swapped for a new container, so m_container is never empty; baseInitialize's
// registration and resolve both dereference it without checking.
BaseModule::BaseModule(std::shared_ptr<Vantor::IOCContainer> container)
    : m_container(container ? std::move(container) : std::make_shared<Vantor::IOCContainer>())
{
}

BaseModule::~BaseModule() = default;

ModuleStatus BaseModule::initialize()
{
    // Each default lifecycle step succeeds without work, so a derived module need override only
    // the steps it uses.
    return MODULE_STATUS_SUCCESS;
}

ModuleStatus BaseModule::start()
{
    return MODULE_STATUS_SUCCESS;
}

ModuleStatus BaseModule::stop()
{
    return MODULE_STATUS_SUCCESS;
}

ModuleStatus BaseModule::uninitialize()
{
    return MODULE_STATUS_SUCCESS;
}

ModuleStatus BaseModule::baseInitialize(const std::wstring& name, const std::wstring& secondName,
                                        const PropertyMap& properties,
                                        std::shared_ptr<internal::ModuleManagerShim> manager,
                                        std::shared_ptr<MessageBus> bus)
{
    // These are stored before the checks below, so the getters report the new values even when the
    // call is then refused.
    m_name = name;
    m_secondName = secondName;
    m_properties = properties;
    // The manager is checked and stored before the bus is looked at. A call with a manager but no
    // bus keeps the new manager while m_messageBus stays as it was.
    if (!manager) {
        VLOG(4, kLogFile, L"Halden::BaseModule::baseInitialize",
             L"Invalid module manager object passed to base initialize.");
        return MODULE_STATUS_INVALID_PARAMETER;
    }
    m_moduleManager = std::move(manager);
    if (!bus) {
        VLOG(4, kLogFile, L"Halden::BaseModule::baseInitialize",
             L"Invalid message bus object passed to base initialize.");
        return MODULE_STATUS_INVALID_PARAMETER;
    }
    m_messageBus = std::move(bus);
    // Code that resolves MessageBus from the container under the unnamed registration gets the
    // same connection this module forwards to.
    m_container->registerInstance<MessageBus>(Vantor::kUnnamedRegistration, m_messageBus);
    return MODULE_STATUS_SUCCESS;
}

ModuleStatus BaseModule::directMessage(std::shared_ptr<Message> message)
{
    // The cast yields nullptr both when no bus is set and when the bus is some other MessageBus
    // implementation; either way nothing is dispatched.
    auto* client = dynamic_cast<MessageBusClient*>(m_messageBus.get());
    if (client == nullptr) {
        VLOG(4, kLogFile, L"Halden::BaseModule::directMessage",
             L"Failed to process direct message. Invalid message bus client.");
        return MODULE_STATUS_INVALID_STATE;
    }
    // The message is moved into the client. A failing status is logged with the module name and
    // numeric value, then returned unchanged to the caller.
    const ModuleStatus status = client->dispatchMessage(std::move(message));
    if (status != MODULE_STATUS_SUCCESS)
        VLOG(4, kLogFile, L"Halden::BaseModule::directMessage",
             L"Failed to process direct message. Module: %ls. Module Status: %ls(%lu)", m_name.c_str(),
             moduleStatusToString(status), static_cast<unsigned long>(status));
    return status;
}

DWORD BaseModule::publish(const std::shared_ptr<Message>& message)
{
    // Every forwarding method tests the bus on each call, so a call made before a successful
    // baseInitialize returns MODULE_STATUS_INVALID_STATE instead of dereferencing null.
    return m_messageBus ? m_messageBus->publish(message) : MODULE_STATUS_INVALID_STATE;
}

DWORD BaseModule::publishEx(const std::shared_ptr<Message>& message)
{
    return m_messageBus ? m_messageBus->publishEx(message) : MODULE_STATUS_INVALID_STATE;
}

DWORD BaseModule::request(const std::shared_ptr<Message>& message, ReplyHandler callback,
                          const std::chrono::milliseconds& timeout)
{
    // The callback is moved on to the bus, and the timeout is passed through as given.
    return m_messageBus ? m_messageBus->request(message, std::move(callback), timeout) : MODULE_STATUS_INVALID_STATE;
}

DWORD BaseModule::request(const std::shared_ptr<Message>& message, std::shared_ptr<Reply>& reply,
                          const std::chrono::milliseconds& timeout)
{
    // The bus fills the reply out-parameter; when no bus is set, the reply is left untouched.
    return m_messageBus ? m_messageBus->request(message, reply, timeout) : MODULE_STATUS_INVALID_STATE;
}

DWORD BaseModule::requestEx(const std::shared_ptr<Message>& message, ReplyHandler callback,
                            const std::chrono::milliseconds& timeout)
{
    return m_messageBus ? m_messageBus->requestEx(message, std::move(callback), timeout)
                        : MODULE_STATUS_INVALID_STATE;
}

DWORD BaseModule::requestEx(const std::shared_ptr<Message>& message, std::shared_ptr<Reply>& reply,
                            const std::chrono::milliseconds& timeout)
{
    return m_messageBus ? m_messageBus->requestEx(message, reply, timeout) : MODULE_STATUS_INVALID_STATE;
}

DWORD BaseModule::subscribe(const std::wstring& name, const std::wstring& alias, MessageHandler handler)
{
    return m_messageBus ? m_messageBus->subscribe(name, alias, std::move(handler)) : MODULE_STATUS_INVALID_STATE;
}

DWORD BaseModule::subscribe(const std::wstring& name, MessageHandler handler)
{
    return m_messageBus ? m_messageBus->subscribe(name, std::move(handler)) : MODULE_STATUS_INVALID_STATE;
}

DWORD BaseModule::subscribeSession(const std::wstring& name, const std::wstring& alias, MessageHandler handler)
{
    return m_messageBus ? m_messageBus->subscribeSession(name, alias, std::move(handler))
                        : MODULE_STATUS_INVALID_STATE;
}

DWORD BaseModule::subscribeSession(const std::wstring& name, MessageHandler handler)
{
    return m_messageBus ? m_messageBus->subscribeSession(name, std::move(handler)) : MODULE_STATUS_INVALID_STATE;
}

// The pattern goes to the bus as it is; this class neither compiles nor checks it.
DWORD BaseModule::subscribeFilter(const std::wstring& nameRegex, const std::wstring& alias, MessageHandler handler)
{
    return m_messageBus ? m_messageBus->subscribeFilter(nameRegex, alias, std::move(handler))
                        : MODULE_STATUS_INVALID_STATE;
}

DWORD BaseModule::subscribeFilter(const std::wstring& nameRegex, MessageHandler handler)
{
    return m_messageBus ? m_messageBus->subscribeFilter(nameRegex, std::move(handler)) : MODULE_STATUS_INVALID_STATE;
}

DWORD BaseModule::subscribeFilterSession(const std::wstring& nameRegex, const std::wstring& alias,
                                         MessageHandler handler)
{
    return m_messageBus ? m_messageBus->subscribeFilterSession(nameRegex, alias, std::move(handler))
                        : MODULE_STATUS_INVALID_STATE;
}

DWORD BaseModule::subscribeFilterSession(const std::wstring& nameRegex, MessageHandler handler)
{
    return m_messageBus ? m_messageBus->subscribeFilterSession(nameRegex, std::move(handler))
                        : MODULE_STATUS_INVALID_STATE;
}

// Only the alias is forwarded; the bus's return value tells whether it matched a subscription.
DWORD BaseModule::unsubscribe(const std::wstring& alias)
{
    return m_messageBus ? m_messageBus->unsubscribe(alias) : MODULE_STATUS_INVALID_STATE;
}

}  // namespace Halden
