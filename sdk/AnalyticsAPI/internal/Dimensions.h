#pragma once

#include <string>
#include <unordered_map>

namespace Halden::Analytics::internal {

// An analytics record: property name to value, both plain text.
using Dimensions = std::unordered_map<std::wstring, std::wstring>;

}  // namespace Halden::Analytics::internal
