#pragma once

#include <string>

#include "AnalyticsAPI/internal/FluentTracker.h"
#include "AnalyticsAPI/internal/Tracker.h"

namespace Halden::Analytics::v2 {

// An analytics event: a record of type "event" with a category, an action, a label and a
// value besides the fluent additions. Made on the caller's stack, filled, sent.
class CEvent : public internal::CFluentTracker<CEvent, internal::CTracker>, public internal::CTracker {
public:
    CEvent();
    // Adds the identifier as "UniqueIdentifier" (a null one as the empty text).
    explicit CEvent(const wchar_t* uniqueIdentifier);
    ~CEvent() override;

    virtual CEvent& SetCategory(const std::wstring& category);
    virtual CEvent& SetCategory(const wchar_t* category);
    virtual CEvent& SetAction(const std::wstring& action);
    virtual CEvent& SetAction(const wchar_t* action);
    virtual CEvent& SetLabel(const std::wstring& label);
    virtual CEvent& SetLabel(const wchar_t* label);
    virtual CEvent& SetValue(int value);
};

}  // namespace Halden::Analytics::v2
