#pragma once

#include <string>

#include "AnalyticsAPI/internal/Dimensions.h"

namespace Halden::Analytics::internal {

// Turns a record into the text a transport delivers.
class IFormatter {
public:
    virtual ~IFormatter() = default;
    virtual bool Format(const Dimensions& dimensions, std::wstring& out) = 0;
};

}  // namespace Halden::Analytics::internal
