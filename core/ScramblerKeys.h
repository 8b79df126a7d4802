#pragma once

#include <cstddef>

namespace Vantor {

// The value scrambler's built-in keys. Each is a 38-character braced GUID text whose 38
// bytes (no terminator) are the key material. They are fixed by the records that other
// components of the suite read and write, and are set in one place, the build setting
// PEXLO_SCRAMBLER_KEYS. This scrambling hides settings from a casual look; it is not
// encryption, and nothing secret is ever stored with it.
struct ScramblerKey {
    const char* bytes;
    size_t length;
};

constexpr size_t kScramblerKeyLength = 38;

ScramblerKey RegistryScramblerKey();  // registry records
ScramblerKey IniScramblerKey();       // INI records
ScramblerKey DefaultScramblerKey();   // a scrambler given no key

}  // namespace Vantor
