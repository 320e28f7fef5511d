// The event log: the one sink for a process's operational messages.
//
// On the camera the sink is the system log. Programs pick another sink at
// start (standard error for metricsd, standard output for the second board's
// programs); tests capture the messages and check them by their exact text.
//
// This header is deliberately plain C: procedural modules include it and
// nothing else. Class-based code uses the formatting front in jn_eventlog.h.
#pragma once

#include <stdarg.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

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
void eventlog_die(const char* format, ...) __attribute__((noreturn, format(printf, 1, 2)));

// For signal handlers that let the interrupted thread go on: writes one
// message to the current sink without allocating or taking a lock. The
// system-log sink needs the socket that eventlog_signal_safe_prepare() opens
// beforehand; without it, and for a capture, the text goes to standard error.
// prepare returns 1 when the system log can be reached that way.
int eventlog_signal_safe_prepare(void);
void eventlog_signal_safe_write(const char* data, size_t length);

// Trace buffer: accepted and ignored in this system.
void tb_open(int count, ...);
void tb_log(const char* format, ...);
void tb_add_ftrace_filter(const char* filter);
void tb_close(void);
#ifdef __cplusplus
}
#endif
