#pragma once

#include <string>
#include <string_view>

namespace Standins {

// Turns outside text into a registry name that no other text maps to: a-z, 0-9, '_' and
// '-' stay, every other UTF-16 unit (upper-case letters included, since registry names
// ignore case) becomes '~' and four upper-case hex digits; the empty text becomes "~".
std::wstring Enc(std::wstring_view text);

}  // namespace Standins
