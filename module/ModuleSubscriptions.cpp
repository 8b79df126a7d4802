#include "ModuleSubscriptions.h"

#include <string>
#include <utility>

#include "message/ModuleStatus.h"

namespace Halden {

ModuleSubscriptions::ModuleSubscriptions(MessageBus& bus) : m_bus(bus)
{
}

ModuleSubscriptions::~ModuleSubscriptions()
{
    end();
}

DWORD ModuleSubscriptions::subscribe(const std::wstring& name, MessageHandler handler)
{
    // Room first: a subscription once made is always kept.
    std::wstring alias = name;
    m_aliases.reserve(m_aliases.size() + 1);
    const DWORD status = m_bus.subscribe(name, std::move(handler));
    if (status == MODULE_STATUS_SUCCESS)
        m_aliases.push_back(std::move(alias));
    return status;
}

void ModuleSubscriptions::end() noexcept
{
    while (!m_aliases.empty()) {
        try {
            m_bus.unsubscribe(m_aliases.back());
        } catch (...) {
            // Teardown goes on; the bus connection drops what is left when it goes.
        }
        m_aliases.pop_back();
    }
}

}  // namespace Halden
