#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

namespace Halden {

// Tells a waiting reply that its request's promise has been completed or abandoned. A reply
// could wait on the future itself, but under this runtime every future's first wait creates
// kernel semaphores (and contention an event) that are closed again with it: a handful of
// system calls per request. This waits on the system's slim lock and condition variable,
// which cost nothing to make and stay in user mode; the future still carries the answer.
class ReplySignal {
public:
    ReplySignal() = default;
    ReplySignal(const ReplySignal&) = delete;
    ReplySignal& operator=(const ReplySignal&) = delete;

    void raise();
    // Waits at most `milliseconds` (any length; 0 or less only looks); true once raised.
    bool waitFor(int64_t milliseconds);

    // Raises its signal when it goes: kept beside a promise and declared before it, it raises
    // once the promise has been completed or abandoned, whichever way the entry ends.
    class Raiser {
    public:
        explicit Raiser(std::shared_ptr<ReplySignal> signal = nullptr) : m_signal(std::move(signal)) {}
        Raiser(Raiser&&) noexcept = default;
        Raiser& operator=(Raiser&& other) noexcept;
        ~Raiser();

    private:
        std::shared_ptr<ReplySignal> m_signal;
    };

private:
    SRWLOCK m_lock = SRWLOCK_INIT;
    CONDITION_VARIABLE m_raisedChanged = CONDITION_VARIABLE_INIT;
    bool m_raised = false;
};

}  // namespace Halden
