#pragma once

#include <vector>

#include "IGvcLogInfoQueryEngine.h"

// Restricted-time events of a period (moments at which access was refused), in the order read.
class CInternetAccessScheduleImpl : public CInternetAccessSchedule {
public:
    DWORD GroupTimes(int kind, TimeGroupMap& groups) override;

    // May throw std::bad_alloc.
    void AddTime(const SYSTEMTIME& time) { m_times.push_back(time); }

private:
    std::vector<SYSTEMTIME> m_times;
};
