#pragma once

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>

#include "message/Message.h"

namespace Halden {

// The state of a reply to a bus request.
enum ReplyStatus : int32_t {
    REPLY_STATUS_RECEIVED = 0,   // the answer message is held
    REPLY_STATUS_PENDING = 1,    // nobody has waited to the end yet
    REPLY_STATUS_TIMED_OUT = 2,  // the deadline passed, or the bus reported a time-out
    REPLY_STATUS_FAILED = 3,     // no valid future, another bus failure, or a null answer
};

// The requester's handle on the answer to one request.
class Reply {
public:
    virtual ~Reply() = default;
    // The current status, without waiting.
    virtual ReplyStatus getStatus() const = 0;
    // The answer when the status is received, else an empty pointer.
    virtual std::shared_ptr<Message> getMessage() const = 0;
    // Waits until the answer is there or the deadline has passed; a final status returns at once.
    virtual ReplyStatus wait() = 0;
    // Waits at most the time-out; when that runs out the status stays as it was.
    virtual ReplyStatus waitFor(const std::chrono::milliseconds& timeout) = 0;
};

// A reply over the future side of a request's promise. Its deadline lies 1000 ms beyond the
// time-out that went to the bus with the request.
//
// The promise is completed with the answer (which may be null), or failed with a
// std::system_error whose code is std::errc::operation_canceled when the bus timed the
// request out (status 2) and any other code for other failures (status 3). A broken promise
// (the request dropped unanswered) also gives 3.
std::shared_ptr<Reply> makeReply(std::future<std::shared_ptr<Message>> future,
                                 const std::chrono::milliseconds& timeout);

class ReplySignal;
// As above, for a promise whose holder raises `arrival` once the promise is completed or
// abandoned: the reply then waits on that signal instead of on the future.
std::shared_ptr<Reply> makeReply(std::future<std::shared_ptr<Message>> future,
                                 const std::chrono::milliseconds& timeout, std::shared_ptr<ReplySignal> arrival);

}  // namespace Halden
