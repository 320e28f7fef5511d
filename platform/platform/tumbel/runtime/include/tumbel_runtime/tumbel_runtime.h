// What the second board's programs do differently with the platform runtime:
// the event log goes to standard output, KVOS tasks get their CPU affinity,
// and hlog_die spares a process that restarts shortly after a crash.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Chooses standard output for the event log and turns on CPU affinity for
// KVOS tasks. Each second-board program calls it first.
void tumbel_runtime_init(void);

// Logs like hlog_error, then aborts, unless "/config/crashmarker" exists and
// the system has been up for at most 300 s: the boot after a crash must not
// crash-loop, so the caller goes on.
void hlog_die(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Seconds since boot; sysinfo by default. Tests set their own (null restores
// the default).
void tumbel_runtime_set_uptime_source(long (*uptime)(void));

#ifdef __cplusplus
}
#endif
