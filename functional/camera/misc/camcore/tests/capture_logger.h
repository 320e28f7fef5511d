// A logger that keeps every line, with its level, for the tests to search.
#pragma once

#include <string>
#include <vector>

#include <fmt/format.h>

#include "logging/logger.h"

namespace camcoretest {

// Stands in for a real logger where a test checks the text that code logs. The print overrides all
// pass through keep(), and find() returns copies of matching lines in logging order.
class CaptureLogger : public logging::NullLogger {
public:
    struct Line {
        // Debug levels are stored as given, so the negative values stay distinct as long as
        // callers pass no negative debug level.
        int level; // -3 error, -2 warning, -1 info, else the debug level
        std::string text;
    };

    void print_error(std::string_view format, fmt::format_args&& args) const override { keep(-3, format, args); }
    void print_warning(std::string_view format, fmt::format_args&& args) const override { keep(-2, format, args); }
    void print_info(std::string_view format, fmt::format_args&& args) const override { keep(-1, format, args); }
    void print_debug(int level, std::string_view format, fmt::format_args&& args) const override
    {
        keep(level, format, args);
    }
    // Says yes at every level, so code that asks before logging still reaches print_debug().
    bool isDebugEnabled(int) const override { return true; }
    int debugLevel() const override { return 3; }

    // Lines that contain `needle`.
    std::vector<Line> find(const std::string& needle) const
    {
        std::vector<Line> found;
        for (const Line& l : lines)
            if (l.text.find(needle) != std::string::npos)
                found.push_back(l);
        return found;
    }

    // Mutable because the print overrides are const yet must append.
    mutable std::vector<Line> lines;

private:
    void keep(int level, std::string_view format, fmt::format_args args) const
    {
        // Rendered at once, since the format arguments only refer to the caller's values and may
        // dangle after the call.
        lines.push_back({level, fmt::vformat(fmt::string_view(format.data(), format.size()), args)});
    }
};

} // namespace camcoretest
