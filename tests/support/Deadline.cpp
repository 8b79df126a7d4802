#include "support/Deadline.h"

#include <future>
#include <memory>
#include <thread>

namespace TestSupport {

bool FinishesWithin(std::chrono::milliseconds limit, std::function<void()> body)
{
    // The thread owns what it runs, so leaving it behind leaves nothing dangling on our side.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread([done, body = std::move(body)] {
        body();
        done->set_value();
    }).detach();
    return finished.wait_for(limit) == std::future_status::ready;
}

}  // namespace TestSupport
