#pragma once

#include <string>

#include "AnalyticsAPI/internal/TrackerLog.h"
#include "Logging.h"

namespace Halden::Analytics::internal {

// The fluent additions of a record, for a class derived from this one and from the tracker.
// Names that begin with "__" belong to the SDK and are refused here.
template <typename TDerived, typename TTracker>
class CFluentTracker {
public:
    TDerived& Add(const std::wstring& name, const std::wstring& value)
    {
        if (name.compare(0, 2, L"__") == 0) {
            VLOG(2, kTrackerLogFile, kTrackerLogFunction,
                 L"Illegal request to add private dimension ('%s ='%s') - Ignored", name.c_str(), value.c_str());
            return Derived();
        }
        Tracker().Set(name, value);
        return Derived();
    }

    TDerived& Add(const wchar_t* name, const wchar_t* value)
    {
        if (name == nullptr) {
            VLOG(2, kTrackerLogFile, kTrackerLogFunction, L"Adding dimension with a [null] name - ignored.");
            return Derived();
        }
        return Add(std::wstring(name), std::wstring(value != nullptr ? value : L""));
    }

    TDerived& Add(const wchar_t* name, int value) { return Add(name, std::to_wstring(value).c_str()); }

    TDerived& AddScreen(const wchar_t* value) { return Add(L"Screen", value); }

    TDerived& AddUserInitiated(bool value) { return Add(L"UserInitiated", value ? L"true" : L"false"); }

protected:
    ~CFluentTracker() = default;

private:
    TDerived& Derived() { return static_cast<TDerived&>(*this); }
    TTracker& Tracker() { return static_cast<TTracker&>(Derived()); }
};

}  // namespace Halden::Analytics::internal
