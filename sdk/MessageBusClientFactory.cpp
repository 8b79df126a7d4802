// The default construction of the bus client: over the bus library that MessageBusLib loads.
#include <new>

#include "Logging.h"
#include "MessageBusClient.h"
#include "MessageBusLib.h"
#include "dll/ModuleException.h"

namespace Halden {

// Delegates with a fresh MessageBusLib and a null process interface, so any exception from loading
// or opening the library leaves this constructor unfinished.
MessageBusClient::MessageBusClient() : MessageBusClient(std::make_shared<MessageBusLib>(), nullptr) {}

// Every failure of construction becomes a logged null result, so callers test the pointer instead
// of catching. bad_alloc is caught before std::exception, which it derives from, so that it gets
// its own message.
std::unique_ptr<MessageBus> MessageBusClient::getInstance()
{
    try {
        return std::make_unique<MessageBusClient>();
    } catch (const ModuleException& e) {
        VLOG(4, L"MessageBusClient", L"MessageBusClient::getInstance",
             L"Failed to create message bus client. Caught ModuleException - what: %hs.", e.what());
    } catch (const std::bad_alloc&) {
        VLOG(4, L"MessageBusClient", L"MessageBusClient::getInstance",
             L"Failed to create message bus client. Caught bad_alloc - Failed to alllocate resources.");
    } catch (const std::exception& e) {
        VLOG(4, L"MessageBusClient", L"MessageBusClient::getInstance",
             L"Faield to create message bus client. Caught standard exception - what: %hs.", e.what());
    } catch (...) {
        VLOG(4, L"MessageBusClient", L"MessageBusClient::getInstance",
             L"Failed to create message bus client. Caught unexpected exception.");
    }
    return nullptr;
}

}  // namespace Halden
