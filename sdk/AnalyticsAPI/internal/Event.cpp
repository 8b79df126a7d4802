/*
 * Fills an event's fixed properties. Setters taking std::wstring write through CTracker::Set;
 * those taking wchar_t pointers go through the fluent Add, which turns a null value into the empty
 * text.
 */
#include "AnalyticsAPI/internal/Event.h"

namespace Halden::Analytics::v2 {

namespace {

constexpr wchar_t kCategory[] = L"Event.Category";
constexpr wchar_t kAction[] = L"Event.Action";
constexpr wchar_t kLabel[] = L"Event.Label";
constexpr wchar_t kValue[] = L"Event.Value";

}  // namespace

CEvent::CEvent() : CTracker(L"event")
{
}

// Delegation builds the tracker with type "event" before the identifier is added.
CEvent::CEvent(const wchar_t* uniqueIdentifier) : CEvent()
{
    Add(L"UniqueIdentifier", uniqueIdentifier);
}

CEvent::~CEvent() = default;

CEvent& CEvent::SetCategory(const std::wstring& category)
{
    Set(kCategory, category);
    return *this;
}

CEvent& CEvent::SetCategory(const wchar_t* category)
{
    return Add(kCategory, category);
}

CEvent& CEvent::SetAction(const std::wstring& action)
{
    Set(kAction, action);
    return *this;
}

CEvent& CEvent::SetAction(const wchar_t* action)
{
    return Add(kAction, action);
}

CEvent& CEvent::SetLabel(const std::wstring& label)
{
    Set(kLabel, label);
    return *this;
}

CEvent& CEvent::SetLabel(const wchar_t* label)
{
    return Add(kLabel, label);
}

CEvent& CEvent::SetValue(int value)
{
    // Stored as decimal text: -7 becomes "-7".
    return Add(kValue, value);
}

}  // namespace Halden::Analytics::v2
