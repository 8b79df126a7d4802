#pragma once

#include <functional>
#include <string>

namespace Vantor {

// Replaces each "$(NAME)" in the text, left to right, by what valueOf gives for the whole
// variable text ("$(NAME)"). NAME is one or more characters, none of them '$', '(' or ')'.
// A value is appended as it is and never scanned again. The scan is linear and keeps no
// per-character state, so a text of any length is safe.
std::wstring ExpandVariables(const std::wstring& text,
                             const std::function<std::wstring(const std::wstring& variable)>& valueOf);

}  // namespace Vantor
