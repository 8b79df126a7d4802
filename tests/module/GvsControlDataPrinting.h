/*
 * Prints a CGvsControlData in GoogleTest failure messages as its fields. GoogleTest finds PrintTo
 * by argument-dependent lookup, so it sits in Halden beside the record, and NarrowForTest turns
 * each wide text into printable ASCII for it.
 */
#pragma once

#include <ostream>
#include <string>

#include "GvsControlData.h"

namespace Halden {

// Failure messages of the payload tests show a record as its fields, not as bytes.
inline std::string NarrowForTest(const std::wstring& text)
{
    std::string narrow;
    for (const wchar_t c : text)
        narrow += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    return narrow;
}

inline void PrintTo(const CGvsControlData& record, std::ostream* out)
{
    *out << "{flags " << record.requiredChanged << record.optionalChanged << record.calendarChanged << " user '"
         << NarrowForTest(record.user) << "' age '" << NarrowForTest(record.ageRange) << "' blocked";
    for (const auto& name : record.blocked)
        *out << " '" << NarrowForTest(name) << "'";
    *out << " ids";
    for (const auto& id : record.blockedIds)
        *out << " '" << NarrowForTest(id) << "'";
    *out << " potential " << record.blockPotential << " sites";
    for (const auto& site : record.sites)
        *out << " '" << NarrowForTest(site.website) << "'=" << site.allowed;
    *out << " allTimes " << record.allTimes << " schedule";
    for (const auto& entry : record.schedule)
        *out << " " << NarrowForTest(entry.day) << "/" << NarrowForTest(entry.start) << "-" << NarrowForTest(entry.end);
    *out << " raw " << record.rawTime.size() << "}";
}

}  // namespace Halden
