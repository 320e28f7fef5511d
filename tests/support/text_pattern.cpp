/*
 * Runs ECMAScript regular expressions over strings and returns matches as copied text, independent
 * of the searched string; a malformed pattern throws std::regex_error.
 */
#include "testsupport/text_pattern.h"

#include <regex>

namespace testsupport {
namespace {

PatternMatch copy(const std::smatch& m)
{
    PatternMatch out;
    out.groups.reserve(m.size());
    // Group 0 is the whole match; "(a)?b" on "b" gives "b", then an empty unmatched group.
    for (const auto& g : m)
        out.groups.push_back({g.str(), g.matched});
    return out;
}

} // namespace

bool matches_whole(const std::string& text, const std::string& pattern)
{
    return std::regex_match(text, std::regex(pattern));
}

std::optional<PatternMatch> search(const std::string& text, const std::string& pattern)
{
    std::smatch m;
    const std::regex re(pattern);
    if (!std::regex_search(text, m, re))
        return std::nullopt;
    return copy(m);
}

std::vector<PatternMatch> search_all(const std::string& text, const std::string& pattern)
{
    // The iterators point to this object, so it must outlive the loop.
    const std::regex re(pattern);
    std::vector<PatternMatch> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
        found.push_back(copy(*it));
    return found;
}

} // namespace testsupport
