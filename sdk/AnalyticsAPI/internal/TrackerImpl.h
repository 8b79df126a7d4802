/*
 * Holds a tracker's type and property map behind CTracker's pointer.
 */
#pragma once

#include <string>

#include "AnalyticsAPI/internal/Tracker.h"

namespace Halden::Analytics::internal {

class CTracker::_Impl {
public:
    // A null type is stored as the empty text.
    _Impl(const wchar_t* trackerType) : type(trackerType != nullptr ? trackerType : L"") {}
    virtual ~_Impl() = default;

    std::wstring type;
    Dimensions dimensions;
};

}  // namespace Halden::Analytics::internal
