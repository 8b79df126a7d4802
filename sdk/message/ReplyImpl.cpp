#include "message/ReplyImpl.h"

#include <windows.h>

#include <limits>
#include <system_error>

#include "Logging.h"

namespace Halden {

namespace {

constexpr wchar_t kLogFile[] = L"ReplyImpl";

// The reply's grace beyond the time-out that the bus library applies to the request.
constexpr int64_t kDeadlineGraceMs = 1000;

// Interrupt time that stands still while the machine sleeps, so a sleep does not time
// requests out.
int64_t NowMs()
{
    ULONGLONG units = 0;
    QueryUnbiasedInterruptTime(&units);
    return static_cast<int64_t>(units / 10000);
}

// now + time-out + grace, held at the largest value instead of wrapping: a huge time-out waits
// as long as it takes.
int64_t DeadlineAfter(int64_t now, int64_t timeoutMs)
{
    const int64_t latest = std::numeric_limits<int64_t>::max();
    if (timeoutMs > latest - kDeadlineGraceMs - now)
        return latest;
    return now + timeoutMs + kDeadlineGraceMs;
}

// The library adds a wait's length to its clock in nanoseconds, which wraps for very long
// waits (the wait then ends at once); those go in slices of a day.
bool WaitReady(const std::shared_future<std::shared_ptr<Message>>& future, std::chrono::milliseconds timeout)
{
    constexpr std::chrono::milliseconds kSlice = std::chrono::hours(24);
    for (; timeout > kSlice; timeout -= kSlice)
        if (future.wait_for(kSlice) == std::future_status::ready)
            return true;
    return future.wait_for(timeout) == std::future_status::ready;
}

// The bus's time-out arrives as operation_canceled; every other failure code is a failure.
ReplyStatus StatusOfFailure(const std::error_code& code)
{
    return code == std::errc::operation_canceled ? REPLY_STATUS_TIMED_OUT : REPLY_STATUS_FAILED;
}

}  // namespace

ReplyImpl::ReplyImpl(std::shared_future<std::shared_ptr<Message>> future, const std::chrono::milliseconds& timeout,
                     std::shared_ptr<ReplySignal> arrival)
    : m_future(std::move(future)), m_deadline(DeadlineAfter(NowMs(), timeout.count())), m_arrival(std::move(arrival))
{
}

bool ReplyImpl::waitReady(int64_t milliseconds) const
{
    if (!m_arrival)
        return WaitReady(m_future, std::chrono::milliseconds(milliseconds));
    // The signal goes up only after the promise has been settled.
    return m_arrival->waitFor(milliseconds) &&
           m_future.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
}

std::shared_ptr<Message> ReplyImpl::getMessage() const
{
    return m_status == REPLY_STATUS_RECEIVED ? m_message : nullptr;
}

ReplyStatus ReplyImpl::wait()
{
    if (m_status != REPLY_STATUS_PENDING)
        return m_status;
    m_status = getReplyMessage();
    return m_status;
}

ReplyStatus ReplyImpl::waitFor(const std::chrono::milliseconds& timeout)
{
    if (!m_future.valid()) {
        VLOG(4, kLogFile, L"ReplyImpl::waitFor", L"Reply future is in an invalid state. Returning.");
        m_status = REPLY_STATUS_FAILED;
        return m_status;
    }
    if (!waitReady(timeout.count())) {
        VLOG(2, kLogFile, L"ReplyImpl::waitFor", L"Reply waitFor timed out. Returning.");
        return m_status;
    }
    m_status = getReplyMessage();
    return m_status;
}

ReplyStatus ReplyImpl::getReplyMessage()
{
    if (!m_future.valid()) {
        VLOG(4, kLogFile, L"ReplyImpl::getReplyMessage", L"Reply future is in an invalid state. Returning.");
        return REPLY_STATUS_FAILED;
    }
    // Readiness comes before the clock: an answer already there is taken even after the deadline.
    while (m_future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        const int64_t remaining = m_deadline - NowMs();
        if (remaining < 0) {
            VLOG(4, kLogFile, L"ReplyImpl::getReplyMessage", L"Reply future did not get fulfilled on time. Returning.");
            return REPLY_STATUS_TIMED_OUT;
        }
        waitReady(remaining);
    }
    return takeValue();
}

ReplyStatus ReplyImpl::takeValue()
{
    try {
        m_message = m_future.get();
    } catch (const std::system_error& failure) {
        return StatusOfFailure(failure.code());
    } catch (const std::future_error& failure) {
        // A broken promise: the request was dropped unanswered.
        return StatusOfFailure(failure.code());
    }
    return m_message ? REPLY_STATUS_RECEIVED : REPLY_STATUS_FAILED;
}

}  // namespace Halden
