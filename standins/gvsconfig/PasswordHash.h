#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace GvsStandIn {

// The administrator password is kept only as "pbkdf2-sha256$<iterations>$<salt>$<hash>":
// PBKDF2-HMAC-SHA256 over the password's UTF-16LE units (all of them, embedded nulls too),
// a fresh 16-byte salt from BCryptGenRandom, a 32-byte hash, both in lower-case hex (hex has
// no letter beyond 'f', so no text of a password can show through by chance).
class PasswordHash {
public:
    static constexpr unsigned long kIterations = 10000;

    static HRESULT Make(std::wstring_view password, std::wstring& stored);
    // Case-sensitive; the hashes are compared in constant time. Malformed stored text never
    // matches.
    static bool Matches(std::wstring_view password, std::wstring_view stored);
};

}  // namespace GvsStandIn
