#pragma once

#include "AnalyticsAPI/internal/Formatter.h"

namespace Halden::Analytics::internal {

// A record as one flat JSON object of strings, without white space, in the map's order.
// Its escaping is the analytics receiver's, not RapidJSON's: the solidus and U+007F-U+009F
// are escaped too.
class CJSONFormatter : public IFormatter {
public:
    // False for an empty record (out is then empty).
    bool Format(const Dimensions& dimensions, std::wstring& out) override;
};

}  // namespace Halden::Analytics::internal
