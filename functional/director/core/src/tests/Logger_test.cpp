/*
 * Checks that plain-text log calls deliver their text unchanged, braces included, by recording
 * what reaches the print functions.
 */
#include "director/Logger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace director {
namespace {

struct RecordingLogger : Logger {
    // Mutable because the print functions are const.
    mutable std::vector<std::string> lines;

    // Formats at once, since format arguments may refer to values that live no longer than the
    // call.
    void record(char const* level, std::string_view format, fmt::format_args args) const
    {
        lines.push_back(std::string(level) + fmt::vformat(format, args));
    }
    void print_error(std::string_view f, fmt::format_args&& a) const override { record("E:", f, a); }
    void print_info(std::string_view f, fmt::format_args&& a) const override { record("I:", f, a); }
    void print_debug(std::string_view f, fmt::format_args&& a) const override { record("D:", f, a); }
    void print_internal(std::string_view f, fmt::format_args&& a) const override { record("X:", f, a); }
};

// Read as formats, both texts would make vformat throw: one lacks arguments, the other has an
// unclosed brace.
TEST(Logger, TextHelpersNeverTreatTheTextAsAFormat)
{
    RecordingLogger log;
    log.debug("face {} at {:.2f}");
    log.internal("{oops");
    int const id = 7;
    log.print_info("person {}", fmt::format_args(fmt::make_format_args(id)));
    EXPECT_EQ(log.lines, (std::vector<std::string>{"D:face {} at {:.2f}", "X:{oops", "I:person 7"}));
}

} // namespace
} // namespace director
