/*
 * A one-way flag kept under a slim lock and a condition variable. raise sets the flag and wakes
 * waiters, waitFor sleeps until the flag is set or time runs out, and Raiser raises when it is
 * destroyed or overwritten.
 */
#include "message/ReplySignal.h"

#include <algorithm>

namespace Halden {

void ReplySignal::raise()
{
    AcquireSRWLockExclusive(&m_lock);
    m_raised = true;
    ReleaseSRWLockExclusive(&m_lock);
    // Waking after the unlock is enough: waiters test m_raised under the lock, and nothing clears
    // it.
    WakeAllConditionVariable(&m_raisedChanged);
}

bool ReplySignal::waitFor(int64_t milliseconds)
{
    const ULONGLONG start = GetTickCount64();
    AcquireSRWLockExclusive(&m_lock);
    while (!m_raised) {
        const int64_t elapsed = static_cast<int64_t>(GetTickCount64() - start);
        if (elapsed >= milliseconds)
            break;
        // Below INFINITE, whatever remains.
        const DWORD slice = static_cast<DWORD>(std::min<int64_t>(milliseconds - elapsed, INFINITE - 1));
        // Wakes early on a raise or spuriously; the loop then works out what time remains.
        SleepConditionVariableSRW(&m_raisedChanged, &m_lock, slice, 0);
    }
    const bool raised = m_raised;
    ReleaseSRWLockExclusive(&m_lock);
    return raised;
}

ReplySignal::Raiser& ReplySignal::Raiser::operator=(Raiser&& other) noexcept
{
    if (this != &other) {
        if (m_signal)
            m_signal->raise();
        m_signal = std::move(other.m_signal);
    }
    return *this;
}

ReplySignal::Raiser::~Raiser()
{
    if (m_signal)
        m_signal->raise();
}

}  // namespace Halden
