#pragma once

#include <memory>

#include "CriticalSection.h"

// What the parental-control object shares with the tasks it posts. A task runs on a thread of
// its own and may outlive the object (the caller can release it while a report is still being
// built), so the object and every task hold a strong reference, and this part goes with the
// last of them.
class CBvParentalControlsShared {
public:
    // Throws std::bad_alloc when the report lock cannot be initialised.
    static std::shared_ptr<CBvParentalControlsShared> Create();

    // Held by the report task for its whole report, so reports run one after another.
    CCriticalSection& ReportLock() noexcept { return m_reportLock; }

private:
    CCriticalSection m_reportLock;
};
