#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace Halden {

// A subscription's name pattern (ECMAScript syntax), matched against whole message names.
// Names come from outside, so the matcher keeps its backtracking state on the heap instead of
// recursing once per character: a name of any length cannot exhaust the stack, and a match too
// complex to finish counts as no match.
class NamePattern {
public:
    // Throws NamePattern::Error, with the engine's own text, when the pattern does not compile.
    explicit NamePattern(const std::wstring& text);
    ~NamePattern();
    NamePattern(NamePattern&&) noexcept;
    NamePattern& operator=(NamePattern&&) noexcept;

    class Error : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    bool matches(const std::wstring& name) const;

private:
    class Compiled;
    std::unique_ptr<const Compiled> m_compiled;
};

}  // namespace Halden
