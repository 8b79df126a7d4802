#include "SettingsTestSupport.h"

#include <chrono>
#include <stdexcept>

#include "SettingsManagerStandIn.h"
#include "common/Enc.h"
#include "common/Faults.h"

namespace SettingsTest {

ScopedResponder::ScopedResponder()
{
    if (FAILED(SmStart()))
        throw std::runtime_error("the settings-manager stand-in did not start");
}

ScopedResponder::~ScopedResponder()
{
    SmStop();
}

BusObserver::BusObserver(const std::wstring& pattern) : m_bus(std::make_unique<Halden::MessageBusClient>())
{
    // The callback runs on the library's delivery threads, so the push is under the lock and the
    // wake-up happens after it is released.
    const DWORD status = m_bus->subscribeFilter(pattern, [this](std::shared_ptr<Halden::Message> message) -> DWORD {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_seen.push_back({message->getName(), message->getSource(), message->getPayload()});
        }
        m_changed.notify_all();
        return 0;
    });
    if (status != 0)
        throw std::runtime_error("the observer could not subscribe");
}

std::vector<Seen> BusObserver::WaitFor(size_t count)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // On the 10 s timeout this returns whatever arrived, which may be fewer than count.
    m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_seen.size() >= count; });
    return m_seen;
}

std::vector<Seen> BusObserver::Settled()
{
    BusIdle();
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_seen;
}

void BusObserver::Clear()
{
    // Idle first, so a late delivery cannot refill the list after clearing.
    BusIdle();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_seen.clear();
}

std::wstring UniqueName(const std::wstring& suffix)
{
    return L"Tests." + std::to_wstring(GetCurrentProcessId()) + L"." + suffix;
}

ScopedFault::ScopedFault(const std::wstring& property, const std::wstring& fault)
    : m_name(Standins::Enc(property))
{
    Standins::Faults(L"SettingsManager").Set(m_name, fault);
}

ScopedFault::~ScopedFault()
{
    // A destructor must not throw, so a failed removal is ignored.
    try {
        Standins::Faults(L"SettingsManager").Remove(m_name);
    } catch (...) {
    }
}

bool BusIdle()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring library = path;
    library = library.substr(0, library.find_last_of(L'\\') + 1) + L"Ferrolink.dll";
    HMODULE module = GetModuleHandleW(library.c_str());
    // If the library is not loaded in this process, nothing can be queued.
    if (module == nullptr)
        return true;
    const auto waitIdle =
        reinterpret_cast<int (*)(uint32_t)>(reinterpret_cast<void*>(GetProcAddress(module, "FlTestWaitIdle")));
    // A missing export counts as idle; otherwise only a return of 1 within 10000 ms does.
    return waitIdle == nullptr || waitIdle(10000) == 1;
}

}  // namespace SettingsTest
