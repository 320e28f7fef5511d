// A logger that keeps its lines, "E: text" for errors and "I: text" for
// information, so that tests can check them exactly.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "logging/logger.h"

namespace camcoretest {

// Formats each error, warning and information message at once and appends it behind a letter for
// its level to one list, which tests read directly or search for a whole line. Debug output is
// dropped and reported as disabled.
class RecordingLogger : public logging::Logger {
public:
    void print_error(std::string_view format, fmt::format_args&& args) const override { add("E: ", format, args); }
    void print_warning(std::string_view format, fmt::format_args&& args) const override { add("W: ", format, args); }
    void print_info(std::string_view format, fmt::format_args&& args) const override { add("I: ", format, args); }
    void print_debug(int, std::string_view, fmt::format_args&&) const override {}
    bool isDebugEnabled(int) const override { return false; }
    const std::string& getModuleName() const override { return name_; }
    int debugLevel() const override { return 0; }
    void enableDebugLevel(int) override {}
    void setChangedCallback(std::function<void(Logger&)>) override {}

    bool has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }

    // Mutable because the print methods are const in the interface yet have to append here.
    mutable std::vector<std::string> lines;

private:
    void add(const char* level, std::string_view format, fmt::format_args args) const
    {
        // Formatted before the call returns, since format_args merely refers to the caller's
        // arguments and cannot be kept for later. An error "lens {}" with 3 is stored as "E: lens
        // 3".
        lines.push_back(level + fmt::vformat(format, args));
    }
    std::string name_ = "test";
};

} // namespace camcoretest
