// The leveled console log of the procedural modules: errors go to the event
// log, information lines to the system log (local0, info), and debug lines
// to the one console session that enabled them. A console command that wants
// a module's debug output enables it for its own session, runs, and disables
// it; otherwise debug lines cost one test.
#pragma once

#include <cstdarg>

struct com_session;
struct console_output;

extern "C" {

void hlog_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
void vhlog_error(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
console_output* hlog_get_con_error(void);

void hlog_info(const char* format, ...) __attribute__((format(printf, 1, 2)));
void vhlog_info(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
console_output* hlog_get_con_info(void);

// The debug channel's result, or 0 (no output) when debug output is off.
int hlog_debug(const char* format, ...) __attribute__((format(printf, 1, 2)));
// -1 (no output) when debug output is off.
int vhlog_debug(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
// Debug lines go to `session` until disabled or until that session closes.
void hlog_debug_enable(com_session* session);
void hlog_debug_disable(void);
bool hlog_is_debug_enabled(void);
}
