#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "MessageBus.h"

namespace Halden {

// The subscriptions a module made on its bus, under their aliases, ended together. Ending one
// waits for its handler where that still runs on another thread (the bus client's unsubscribe
// does), so once end() has returned no handler runs and what the handlers use may go. Made
// and ended on the host's thread; no lock.
class ModuleSubscriptions {
public:
    explicit ModuleSubscriptions(MessageBus& bus);
    // Ends whatever is still subscribed.
    ~ModuleSubscriptions();

    ModuleSubscriptions(const ModuleSubscriptions&) = delete;
    ModuleSubscriptions& operator=(const ModuleSubscriptions&) = delete;

    // The bus's subscribe under the name as alias; the alias is kept only when it succeeds.
    DWORD subscribe(const std::wstring& name, MessageHandler handler);
    // Unsubscribes every kept alias, the last made first.
    void end() noexcept;

private:
    MessageBus& m_bus;
    std::vector<std::wstring> m_aliases;
};

}  // namespace Halden
