/*
 * Wraps the bus library's function table for the host. The constructor loads the library, gets the
 * table from CreateObject and a handle from getHandle, and Publish and Observe then go through
 * that handle. The library calls OnMessage with this object as its context. OnMessage appends each
 * matched message to m_seen under m_mutex and wakes m_changed, so Seen, WaitFor and ClearSeen can
 * read the list from any thread.
 */
#include "HostBus.h"

#include <chrono>
#include <stdexcept>

namespace ModHost {
namespace {

// Casts through void* so that a FARPROC converts to any function-pointer type; a missing export
// gives nullptr.
template <typename F>
F ProcAs(HMODULE module, const char* name)
{
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Counts the header plus the three strings in wchar_t units, each with its terminator: a name of
// 10 characters, a source of 2 and an empty payload give sizeof(Header) + 2 * 15 bytes.
uint32_t TotalSize(const std::wstring& name, const std::wstring& source, const std::wstring& payload)
{
    return static_cast<uint32_t>(sizeof(Ferrolink::Header) +
                                 sizeof(wchar_t) * (name.size() + source.size() + payload.size() + 3));
}

}  // namespace

HostBus::HostBus(const std::wstring& libraryPath) : m_libraryPath(libraryPath)
{
    m_library.reset(LoadLibraryW(libraryPath.c_str()));
    if (!m_library)
        throw std::runtime_error("the bus library did not load");
    const auto create = ProcAs<Ferrolink::CreateObjectFn>(m_library.get(), "CreateObject");
    m_table = create != nullptr ? create(Ferrolink::kInterfaceVersion) : nullptr;
    if (m_table == nullptr)
        throw std::runtime_error("the bus library gave no function table");
    // A status of kOk with a null handle is still refused, because every later call passes
    // m_handle.
    if (m_table->getHandle(&m_handle) != Ferrolink::kOk || m_handle == nullptr)
        throw std::runtime_error("the bus library gave the host no handle");
}

HostBus::~HostBus()
{
    if (m_handle != nullptr)
        m_table->release(m_handle);
}

void HostBus::Observe(const std::wstring& pattern)
{
    // The library answers 0 on refusal; `this` becomes the context OnMessage gets back, so this
    // object must stay alive while the subscription lasts.
    if (m_table->subscribeFilter(m_handle, this, &HostBus::OnMessage, pattern.c_str()) == 0)
        throw std::runtime_error("the host's observer was refused");
}

uint32_t HostBus::Publish(const std::wstring& name, const std::wstring& source, const std::wstring& payload) const
{
    Ferrolink::Header header = Ferrolink::NewHeader();
    header.totalSize = TotalSize(name, source, payload);
    return m_table->publish(m_handle, &header, name.c_str(), source.c_str(), payload.c_str());
}

bool HostBus::WaitIdle(uint32_t milliseconds) const
{
    const auto waitIdle = ProcAs<Ferrolink::TestWaitIdleFn>(m_library.get(), "FlTestWaitIdle");
    // FlTestWaitIdle is looked up on each call and is optional: without it the wait reports false
    // rather than throwing.
    return waitIdle != nullptr && waitIdle(milliseconds) == 1;
}

std::vector<Publication> HostBus::Seen() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_seen;
}

bool HostBus::WaitFor(const std::function<bool(const std::vector<Publication>&)>& done,
                      uint32_t milliseconds) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate is checked before the first wait and after each notify, so messages recorded
    // before the call already count.
    return m_changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return done(m_seen); });
}

void HostBus::ClearSeen()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_seen.clear();
}

uint32_t HostBus::OnMessage(void* context, const Ferrolink::Header*, const wchar_t* name, const wchar_t* source,
                            const wchar_t* payload)
{
    auto* self = static_cast<HostBus*>(context);
    {
        std::lock_guard<std::mutex> lock(self->m_mutex);
        // Null strings from the library are stored as empty ones.
        self->m_seen.push_back({name ? name : L"", source ? source : L"", payload ? payload : L""});
    }
    // Notifies only after the lock is released, so a woken waiter can take the lock at once.
    self->m_changed.notify_all();
    return Ferrolink::kOk;
}

}  // namespace ModHost
