// The event log: the one sink for a process's operational messages.
//
// On the camera the sink is the system log. Programs pick another sink at
// start (standard error for metricsd, standard output for the second board's
// programs); tests capture the messages and check them by their exact text.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

extern "C" {

enum eventlog_sink {
    EVENTLOG_SINK_SYSLOG = 0,
    EVENTLOG_SINK_STDERR = 1,
    EVENTLOG_SINK_STDOUT = 2,
    EVENTLOG_SINK_CAPTURE = 3,
};

// Opens the system log as `ident` (when not null) and sets the priority of
// every later message. Returns 1.
int eventlog_syslog_init(const char* ident, int facility, int level);
// Chooses where messages go; the system log is the default.
void eventlog_set_sink(enum eventlog_sink sink);
enum eventlog_sink eventlog_get_sink(void);

void eventlog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void veventlog(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
void eventlogputs(const char* text);
void eventlogwrite(const char* data, int length);
[[noreturn]] void eventlog_die(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Trace buffer: accepted and ignored in this system.
void tb_open(int count, ...);
void tb_log(const char* format, ...);
void tb_add_ftrace_filter(const char* filter);
void tb_close(void);
}

namespace evlog {

// printf-style formatting of a va_list into a string of any length; the
// caller's list is left untouched (each pass works on a copy).
std::string vformat(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// Sends messages to memory for the life of the object and restores the
// previous sink afterwards. Only one capture may be active at a time.
class Capture {
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    // Every message since construction (or the last clear), oldest first.
    std::vector<std::string> lines() const;
    // All messages joined, for substring checks.
    std::string text() const;
    bool contains(std::string_view needle) const;
    void clear();

private:
    eventlog_sink previous_;
};

} // namespace evlog

// The formatting front of the event log for class-based code. `jn` is a
// struct rather than a namespace because glibc's <math.h> declares the
// Bessel function ::jn, and a namespace may not share a name with it; a
// qualified call jn::eventlog(...) reads the same either way.
struct jn {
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
