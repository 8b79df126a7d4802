#pragma once

#include <chrono>
#include <functional>

namespace TestSupport {

// Runs `body` on a thread of its own and waits at most `limit` for it. False when it has not
// finished by then: the thread is left behind (a deadlock holds it for good) and the test
// fails instead of hanging. Limits are generous: the machine is shared.
bool FinishesWithin(std::chrono::milliseconds limit, std::function<void()> body);

}  // namespace TestSupport
