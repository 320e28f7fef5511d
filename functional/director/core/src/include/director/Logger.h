// The director's log, implemented by the application, which decides whether
// and where each line goes. Messages arrive as a format with its arguments
// still unformatted, so a line that is dropped costs no formatting.
#pragma once

#include <string_view>

#include <fmt/core.h>

namespace director {

class Logger {
public:
    virtual ~Logger() {}
    virtual void print_error(std::string_view format, fmt::format_args&& args) const = 0;
    virtual void print_info(std::string_view format, fmt::format_args&& args) const = 0;
    virtual void print_debug(std::string_view format, fmt::format_args&& args) const = 0;
    virtual void print_internal(std::string_view format, fmt::format_args&& args) const = 0;

    // The text is an argument, never a format: braces in it stay as they are.
    void debug(std::string_view text) const { print_debug("{}", fmt::format_args(fmt::make_format_args(text))); }
    void internal(std::string_view text) const { print_internal("{}", fmt::format_args(fmt::make_format_args(text))); }
};

} // namespace director
