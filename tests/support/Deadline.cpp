#include "support/Deadline.h"

#include <windows.h>

#include <future>
#include <memory>

#include "UniqueHandle.h"

namespace TestSupport {
namespace {

// What the caller and the thread share; a thread left behind owns it with the caller, so leaving
// it behind leaves nothing dangling on the caller's side.
struct Run {
    std::function<void()> body;
    std::promise<void> done;
};

DWORD WINAPI RunBody(void* parameter)
{
    const std::unique_ptr<std::shared_ptr<Run>> run(static_cast<std::shared_ptr<Run>*>(parameter));
    (*run)->body();
    (*run)->done.set_value();
    return 0;
}

}  // namespace

// A Win32 thread rather than a std::thread: under heavy load, detached threads made through the
// C++ runtime's thread library were now and then lost before they ran (and starting another in
// a lost one's place crashed in that library's locks).
bool FinishesWithin(std::chrono::milliseconds limit, std::function<void()> body)
{
    auto run = std::make_shared<Run>();
    run->body = std::move(body);
    std::future<void> finished = run->done.get_future();
    auto parameter = std::make_unique<std::shared_ptr<Run>>(run);
    const Vantor::UniqueKernelHandle thread(CreateThread(nullptr, 0, &RunBody, parameter.get(), 0, nullptr));
    if (!thread)
        return false;
    parameter.release();  // the thread's now
    return finished.wait_for(limit) == std::future_status::ready;
}

}  // namespace TestSupport
