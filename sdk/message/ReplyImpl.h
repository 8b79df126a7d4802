#pragma once

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>

#include "message/Reply.h"

namespace Halden {

class ReplyImpl : public Reply {
public:
    ReplyImpl(std::shared_future<std::shared_ptr<Message>> future, const std::chrono::milliseconds& timeout);

    ReplyStatus getStatus() const override { return m_status; }
    std::shared_ptr<Message> getMessage() const override;
    ReplyStatus wait() override;
    ReplyStatus waitFor(const std::chrono::milliseconds& timeout) override;

private:
    ReplyStatus getReplyMessage();
    ReplyStatus takeValue();

    ReplyStatus m_status = REPLY_STATUS_PENDING;
    std::shared_ptr<Message> m_message;
    std::shared_future<std::shared_ptr<Message>> m_future;
    int64_t m_deadline = 0;  // milliseconds of unbiased interrupt time
};

}  // namespace Halden
