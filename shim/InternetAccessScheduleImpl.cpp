/*
 * Groups the recorded refusal times by minute, day or month. Each time gets a key of zero-padded
 * date fields, and it either adds to the count of the group that already has that key or starts a
 * new group that keeps it as the first time.
 */
#include "InternetAccessScheduleImpl.h"

#include <memory>
#include <new>

#include "SafeStringW.h"

namespace {

void FormatKey(CSafeStringW& key, int kind, const SYSTEMTIME& t)
{
    switch (kind) {
    case CInternetAccessSchedule::kByMinute:
        // Month, day, hour and minute are padded to two digits, so keys of one kind have one width
        // while the year has four digits.
        key.Format(L"%d%02d%02d%02d%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute);
        break;
    case CInternetAccessSchedule::kByDay:
        key.Format(L"%d%02d%02d", t.wYear, t.wMonth, t.wDay);
        break;
    default:
        // Any kind other than minute or day groups by month.
        key.Format(L"%d%02d", t.wYear, t.wMonth);
        break;
    }
}

}  // namespace

DWORD CInternetAccessScheduleImpl::GroupTimes(int kind, TimeGroupMap& groups)
{
    try {
        CSafeStringW key;
        for (const SYSTEMTIME& time : m_times) {
            FormatKey(key, kind, time);
            const auto found = groups.find(key.str());
            // Groups already in the caller's map are extended rather than replaced, so calling
            // this again on the same map adds to the counts.
            if (found != groups.end()) {
                ++found->second->count;
                continue;
            }
            groups.emplace(key.str(), std::make_unique<TimeGroup>(TimeGroup{time, 1}));
        }
        return ERROR_SUCCESS;
    } catch (const std::bad_alloc&) {
        return ERROR_OUTOFMEMORY;
    }
}
