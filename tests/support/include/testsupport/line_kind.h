// What the log lines of one kind have in common, for tests that count the
// lines a flood left.
#pragma once

#include <cctype>
#include <string>

namespace testsupport {

// `line` with each run of digits as one '#'.
inline std::string line_kind(const std::string& line)
{
    std::string kind;
    for (size_t i = 0; i < line.size(); ++i) {
        if (!isdigit(static_cast<unsigned char>(line[i])))
            kind += line[i];
        else if (i == 0 || !isdigit(static_cast<unsigned char>(line[i - 1])))
            kind += '#';
    }
    return kind;
}

} // namespace testsupport
