// Regular expressions (ECMAScript) over a test's text output. <regex> costs
// seconds of compilation in every file that instantiates it, so the tests
// reach it through these functions, compiled once.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// One group of a match: its text, and whether it took part in the match.
struct PatternGroup {
    std::string text;
    bool matched = false;
    const std::string& str() const { return text; }
};

// A match: group 0 is the whole match, then each group of the pattern.
struct PatternMatch {
    std::vector<PatternGroup> groups;
    const PatternGroup& operator[](size_t i) const { return groups.at(i); }
    size_t size() const { return groups.size(); }
};

// Whether the whole of `text` matches `pattern`.
bool matches_whole(const std::string& text, const std::string& pattern);
// The first match of `pattern` in `text`, if any.
std::optional<PatternMatch> search(const std::string& text, const std::string& pattern);
// Every match of `pattern` in `text`, in order, without overlaps.
std::vector<PatternMatch> search_all(const std::string& text, const std::string& pattern);

} // namespace testsupport
