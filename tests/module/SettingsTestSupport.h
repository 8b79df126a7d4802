#pragma once

// Tools of the settings-manager client's tests: the manager stand-in on this process's bus,
// an observer of the traffic, the stand-in's faults, and names no other test process uses.
#include <windows.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MessageBusClient.h"

namespace SettingsTest {

// Starts the settings-manager stand-in for the object's life.
class ScopedResponder {
public:
    ScopedResponder();
    ~ScopedResponder();
    ScopedResponder(const ScopedResponder&) = delete;
    ScopedResponder& operator=(const ScopedResponder&) = delete;
};

struct Seen {
    std::wstring name, source, payload;
};

// Records every message whose name matches the pattern, over a bus connection of its own.
class BusObserver {
public:
    explicit BusObserver(const std::wstring& pattern);
    // Waits until `count` messages are there (at most 10 s) and returns them all.
    std::vector<Seen> WaitFor(size_t count);
    // Waits until the bus library has delivered everything queued, then returns what came.
    std::vector<Seen> Settled();
    void Clear();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Seen> m_seen;
    std::unique_ptr<Halden::MessageBusClient> m_bus;
};

// "Tests.<pid>.<suffix>": unique to this process, so parallel test processes never meet.
std::wstring UniqueName(const std::wstring& suffix);

// A fault of the stand-in for one property, removed with the object.
class ScopedFault {
public:
    ScopedFault(const std::wstring& property, const std::wstring& fault);
    ~ScopedFault();
    ScopedFault(const ScopedFault&) = delete;
    ScopedFault& operator=(const ScopedFault&) = delete;

private:
    std::wstring m_name;
};

// True once the bus library has no queued delivery and no callback running.
bool BusIdle();

}  // namespace SettingsTest
