#pragma once

#include <windows.h>

#include <string>

// After windows.h, whose GetObject macro renames RapidJSON's member of that name: every
// includer must see the same name.
#include "RapidJsonConfig.h"

namespace Halden {

// Finds U+0000 inside the texts of a request body. The bodies' JSON reader keeps a text only up
// to its first NUL, so "ab\u0000-rest" reads as "ab": a password would be weakened to its first
// characters and a write redirected to another user. A request refuses such a text instead, and
// this looks at the body as it came, past the NUL.
class EmbeddedNul {
public:
    // True when the body is one JSON object whose member `name` (the first of that name) is a
    // text holding U+0000.
    static bool inMember(const std::wstring& payload, const wchar_t* name);
    // True when the value is a text holding U+0000.
    static bool inText(const WideJsonValue& value);
};

}  // namespace Halden
