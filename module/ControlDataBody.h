#pragma once

#include <string>

namespace Halden {

// The check a control-data body passes before a writer request (set, update) lets it replace
// what is stored. The record's reader is lenient by design: a section, list, element or switch
// of another type reads as its defaults and a text keeps only what comes before a NUL. Handed
// to a writer, such a body would overwrite the user's categories, sites and calendar in the
// configuration store and the settings manager, so the writers refuse it whole instead.
class ControlDataBody {
public:
    // True when the record's reader reads the body whole and finds a user, every member it
    // reads that the body carries has its documented type (sections objects, category lists
    // arrays of texts, site and schedule lists arrays of objects, switches true or false,
    // names, times and websites texts without NUL), every website is a non-empty text without
    // white space, a raw grid holds only '0' and '1', and the schedule's times fit the grid's
    // arithmetic. A member that is absent keeps its meaning and is not checked.
    static bool isWritable(const std::wstring& payload);
};

}  // namespace Halden
