#pragma once

#include <cstdint>
#include <string>

namespace Halden {
namespace internal {

// A stopwatch that writes one timing line when stopped, or when it goes out of scope, so a
// constructor that throws is timed as well.
class PerfTimer {
public:
    explicit PerfTimer(std::wstring name);
    ~PerfTimer();

    PerfTimer(const PerfTimer&) = delete;
    PerfTimer& operator=(const PerfTimer&) = delete;

    // Writes "Q12ZPerfTimer|name|start|end|elapsed" (milliseconds) at severity 1, once.
    void stop();

private:
    int64_t m_start = 0;  // milliseconds of unbiased interrupt time
    std::wstring m_name;
    bool m_stopped = false;
};

}  // namespace internal
}  // namespace Halden
