/*
 * Builds a ReplyImpl over a request's future; share() turns it into a shared future, which the
 * reply can test and read more than once.
 */
#include "message/Reply.h"

#include "message/ReplyImpl.h"

namespace Halden {

std::shared_ptr<Reply> makeReply(std::future<std::shared_ptr<Message>> future,
                                 const std::chrono::milliseconds& timeout)
{
    return std::make_shared<ReplyImpl>(future.share(), timeout);
}

std::shared_ptr<Reply> makeReply(std::future<std::shared_ptr<Message>> future,
                                 const std::chrono::milliseconds& timeout, std::shared_ptr<ReplySignal> arrival)
{
    return std::make_shared<ReplyImpl>(future.share(), timeout, std::move(arrival));
}

}  // namespace Halden
