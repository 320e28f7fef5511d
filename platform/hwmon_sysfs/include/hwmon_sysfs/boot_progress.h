// The boot-progress scratch register of the board controller.
#pragma once

extern "C" {

// Writes n and a line feed to the hardware-monitor attribute
// "hwmon_scratch1"; failures are ignored, progress is only a hint. Once the
// attribute's path is kept (below) it only opens, writes and closes, so
// that a signal handler may call it whatever the interrupted thread holds.
void debug_log_progress(int n);
// Works the attribute's path out now and keeps it for every later call.
// Called once at start-up, before any handler that writes progress is
// installed and before other threads exist.
void debug_log_progress_init(void);
// Forgets the kept path: later calls work it out again each time (a root
// that changes between tests).
void debug_log_progress_exit(void);
}
