// fmt-style writes to the event log for class-based code.
#pragma once

#include <fmt/core.h>

#include <eventlog/eventlog.h>

// The formatting front of the event log for class-based code. `jn` is a
// struct rather than a namespace because glibc's <math.h> declares the
// Bessel function ::jn, and a namespace may not share a name with it; a
// qualified call jn::eventlog(...) reads the same either way.
struct jn {
    // The HTTP client (functional/jn-http) nests in here for the same reason.
    struct http;

    // Formatting happens out of line: fmt's formatting engine, instantiated
    // in every file that logs, would cost seconds of compile time in each.
    static void veventlog(fmt::string_view format, fmt::format_args args);
    [[noreturn]] static void veventlog_die(fmt::string_view format, fmt::format_args args);

    template <typename... Args>
    static void eventlog(fmt::format_string<Args...> format, Args&&... args)
    {
        veventlog(format, fmt::make_format_args(args...));
    }

    template <typename... Args>
    [[noreturn]] static void eventlog_die(fmt::format_string<Args...> format, Args&&... args)
    {
        veventlog_die(format, fmt::make_format_args(args...));
    }
};
