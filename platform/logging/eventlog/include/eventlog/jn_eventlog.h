// fmt-style writes to the event log for class-based code.
#pragma once

#include <fmt/format.h>

#include <eventlog/eventlog.h>

// The formatting front of the event log for class-based code. `jn` is a
// struct rather than a namespace because glibc's <math.h> declares the
// Bessel function ::jn, and a namespace may not share a name with it; a
// qualified call jn::eventlog(...) reads the same either way.
struct jn {
    // The HTTP client (functional/jn-http) nests in here for the same reason.
    struct http;

    using eventlog_buffer = fmt::basic_memory_buffer<char, 500>;

    template <typename... Args>
    static void eventlog(fmt::format_string<Args...> format, Args&&... args)
    {
        eventlog_buffer buffer;
        fmt::vformat_to(fmt::appender(buffer), format, fmt::make_format_args(args...));
        ::eventlogwrite(buffer.data(), static_cast<int>(buffer.size()));
    }

    template <typename... Args>
    [[noreturn]] static void eventlog_die(fmt::format_string<Args...> format, Args&&... args)
    {
        eventlog_buffer buffer;
        fmt::vformat_to(fmt::appender(buffer), format, fmt::make_format_args(args...));
        ::eventlog_die("%.*s", static_cast<int>(buffer.size()), buffer.data());
    }
};
