#pragma once

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "FerrolinkAbi.h"
#include "common/Unique.h"

namespace ModHost {

// One message the host saw on the bus.
struct Publication {
    std::wstring name, source, payload;
};

// The host's own side of the bus: the bus library loaded by full path, one handle of the
// host's (kept open until the host lets go, because a module initialised over it may still
// hold it), and an observer that records every message whose name matches a pattern.
class HostBus {
public:
    // Loads the library and opens the host's handle; throws std::runtime_error when either fails.
    explicit HostBus(const std::wstring& libraryPath);
    // Releases the handle (which ends the observer) and lets go of the library.
    ~HostBus();

    HostBus(const HostBus&) = delete;
    HostBus& operator=(const HostBus&) = delete;

    // Records every message whose whole name matches the ECMAScript pattern.
    void Observe(const std::wstring& pattern);

    // Publishes with a new version-2 header.
    uint32_t Publish(const std::wstring& name, const std::wstring& source, const std::wstring& payload) const;

    // True once the library has no queued delivery and no callback running (at most `ms`).
    bool WaitIdle(uint32_t milliseconds) const;

    std::vector<Publication> Seen() const;
    // Waits (at most `ms`) until `done` holds for what was seen; returns whether it did.
    bool WaitFor(const std::function<bool(const std::vector<Publication>&)>& done, uint32_t milliseconds) const;
    void ClearSeen();

    void* Handle() const { return m_handle; }
    const Ferrolink::FunctionTable* Table() const { return m_table; }
    const std::wstring& LibraryPath() const { return m_libraryPath; }

private:
    static uint32_t OnMessage(void* context, const Ferrolink::Header* header, const wchar_t* name,
                              const wchar_t* source, const wchar_t* payload);

    std::wstring m_libraryPath;
    Standins::UniqueModule m_library;
    const Ferrolink::FunctionTable* m_table = nullptr;
    void* m_handle = nullptr;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Publication> m_seen;
};

}  // namespace ModHost
