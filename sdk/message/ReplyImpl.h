#pragma once

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>

#include "message/Reply.h"
#include "message/ReplySignal.h"

namespace Halden {

class ReplyImpl : public Reply {
public:
    // With an arrival signal, waits on it instead of on the future (see ReplySignal).
    ReplyImpl(std::shared_future<std::shared_ptr<Message>> future, const std::chrono::milliseconds& timeout,
              std::shared_ptr<ReplySignal> arrival = nullptr);

    ReplyStatus getStatus() const override { return m_status; }
    std::shared_ptr<Message> getMessage() const override;
    ReplyStatus wait() override;
    ReplyStatus waitFor(const std::chrono::milliseconds& timeout) override;

private:
    ReplyStatus getReplyMessage();
    ReplyStatus takeValue();
    // Waits at most `milliseconds` for the answer; true when it is there.
    bool waitReady(int64_t milliseconds) const;

    ReplyStatus m_status = REPLY_STATUS_PENDING;
    std::shared_ptr<Message> m_message;
    std::shared_future<std::shared_ptr<Message>> m_future;
    int64_t m_deadline = 0;  // milliseconds of unbiased interrupt time
    std::shared_ptr<ReplySignal> m_arrival;
};

}  // namespace Halden
