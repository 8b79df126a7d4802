#include "performance/PerfTimer.h"

#include <windows.h>

#include "Logging.h"

namespace Halden {
namespace internal {
namespace {

// Milliseconds of interrupt time that does not advance while the machine sleeps.
int64_t NowMilliseconds()
{
    ULONGLONG units = 0;
    QueryUnbiasedInterruptTime(&units);
    return static_cast<int64_t>(units / 10000);
}

}  // namespace

PerfTimer::PerfTimer(std::wstring name) : m_start(NowMilliseconds()), m_name(std::move(name)) {}

PerfTimer::~PerfTimer()
{
    try {
        stop();
    } catch (...) {
        // A timing line is never worth an exception out of a destructor.
    }
}

void PerfTimer::stop()
{
    if (m_stopped)
        return;
    const int64_t end = NowMilliseconds();
    VLOG(1, L"PerfTimer", L"PerfTimer::stop", L"Q12ZPerfTimer|%ls|%lld|%lld|%lld", m_name.c_str(),
         static_cast<long long>(m_start), static_cast<long long>(end), static_cast<long long>(end - m_start));
    m_stopped = true;
}

}  // namespace internal
}  // namespace Halden
