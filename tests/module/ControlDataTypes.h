#pragma once

#include <windows.h>

#include <string>

// After windows.h, whose GetObject macro renames RapidJSON's member of that name: every
// includer must see the same name.
#include "RapidJsonConfig.h"

namespace ModuleTest {

// The rule table of a control-data body's members: each member the record reads, by its path
// with list positions written as '#' ("optional/optionalsites/#/website"), and the type it is
// documented to have.
enum class MemberType {
    Unknown,     // a member the record does not read
    Text,        // a string without NUL
    Switch,      // true or false
    Object,
    TextList,    // an array of Texts
    ObjectList,  // an array of objects
    Website,     // a non-empty Text without white space
    Grid,        // a Text of the characters 0 and 1 only
};

MemberType DocumentedType(const std::wstring& pattern);

// Whether the value has the type (a list's elements included).
bool HasType(MemberType type, const Halden::WideJsonValue& value);

// Whether the member at `pattern` is one the record cannot do without ("user", "age_range" in
// "required", "alltimes" in "usertimes").
bool IsRequiredMember(const std::wstring& pattern);

}  // namespace ModuleTest
