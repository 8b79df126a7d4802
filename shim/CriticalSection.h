#pragma once

#include <windows.h>

// A Win32 critical section owned for its whole life. Initialisation can fail (the section is
// then unusable and IsInitialized says so); lock()/unlock() make it usable with std::lock_guard.
class CCriticalSection {
public:
    CCriticalSection() noexcept : m_initialized(InitializeCriticalSectionEx(&m_section, 0, 0) != FALSE) {}
    ~CCriticalSection()
    {
        if (m_initialized)
            DeleteCriticalSection(&m_section);
    }
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;

    bool IsInitialized() const noexcept { return m_initialized; }
    void lock() noexcept { EnterCriticalSection(&m_section); }
    void unlock() noexcept { LeaveCriticalSection(&m_section); }

private:
    CRITICAL_SECTION m_section{};
    bool m_initialized;
};
