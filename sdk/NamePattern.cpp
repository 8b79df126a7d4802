/*
 * Compiles a pattern into a Boost wregex held behind a pointer, so the header needs no Boost
 * include, and answers whether a whole name matches it.
 */
#include "NamePattern.h"

#include <boost/regex.hpp>

namespace Halden {

class NamePattern::Compiled : public boost::wregex {
public:
    using boost::wregex::wregex;
};

NamePattern::NamePattern(const std::wstring& text)
{
    try {
        m_compiled = std::make_unique<const Compiled>(
            text, boost::regex_constants::ECMAScript | boost::regex_constants::nosubs | boost::regex_constants::optimize);
    } catch (const boost::regex_error& error) {
        throw Error(error.what());
    }
}

// Defaulted here, where Compiled is complete, because unique_ptr must see the full type to delete
// it.
NamePattern::~NamePattern() = default;
NamePattern::NamePattern(NamePattern&&) noexcept = default;
NamePattern& NamePattern::operator=(NamePattern&&) noexcept = default;

// regex_match needs the entire name to match: the pattern a.c accepts abc but not abcd.
bool NamePattern::matches(const std::wstring& name) const
{
    try {
        return boost::regex_match(name, *m_compiled);
    } catch (const std::runtime_error&) {
        // The engine gave up (too complex, or its backtracking store is full): no match.
        return false;
    }
}

}  // namespace Halden
