#pragma once

#include <windows.h>

#include <string>

namespace Halden {

// The administrator password as the module keeps it in the settings manager:
// "pbkdf2-sha256$<iterations>$<salt>$<hash>", PBKDF2-HMAC-SHA256 over the password's UTF-16LE
// units, a fresh 16-byte salt from the system's random generator and a 32-byte hash, both in
// lower-case hex. A stored value without the "pbkdf2-sha256$" prefix is a password kept in the
// clear by an earlier version of the module.
//
// Nothing here logs a password, a salt or a hash.
class AdminPasswordHash {
public:
    static constexpr unsigned long kDefaultIterations = 600000;
    // The range a configured work factor must lie in; a stored hash is read with any count up
    // to the maximum, so that a verification never runs for minutes.
    static constexpr unsigned long kMinIterations = 1000;
    static constexpr unsigned long kMaxIterations = 10000000;

    enum class Verdict {
        Wrong,
        Right,
        // The stored value is the password itself, in the clear: the caller stores a hash.
        RightInTheClear,
    };

    // The stored form of the password, or false (logged) when the system's cryptography
    // refuses. Iterations outside [kMinIterations, kMaxIterations] are refused too.
    static bool make(const std::wstring& password, unsigned long iterations, std::wstring& stored);

    // Compares in time that does not depend on where the texts differ. A hash text that does
    // not parse never matches (it is not taken for a clear-text password).
    static Verdict verify(const std::wstring& password, const std::wstring& stored);

    static bool isHash(const std::wstring& stored);

    // The work factor a setting asks for: a decimal count in the allowed range, else (logged
    // when the text is not empty) kDefaultIterations.
    static unsigned long iterationsFromSetting(const std::wstring& text);
};

}  // namespace Halden
