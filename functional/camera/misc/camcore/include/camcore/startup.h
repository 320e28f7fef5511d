// The signal-side and start-up entry points of the application, shared by
// the start-up sequence and its tests.
#pragma once

struct console_output;

// The shutdown eventfd; -1 until start-up creates it and after teardown.
extern int shutdown_eventfd;

// Called from the SIGTERM and SIGINT handler: wakes the event loop through
// the shutdown eventfd. Async-signal-safe.
void signal_shutdown();
// Acts on the first SIGTERM or SIGINT only; keeps errno as it found it.
void termination_handler(int signal);
// The teardown's close of the shutdown eventfd, after which no termination
// signal touches it; left open while a handler still writes to it.
void close_shutdown_eventfd();
// Installs termination_handler for SIGTERM and SIGINT unless they are
// ignored.
void init_signal_handler();
// Runs inside the crash dump.
int crash_handler_cb(console_output* co);

// Start-up's step with the tracing markers: unless "no_tracing" or
// "do_tracing" is in /config/sysconfig, "do_tracing" is made while the trace
// buffer opens and removed again. Never waits on what it finds there.
void handle_tracing_markers();

// The product name shown by the console's welcome.
const char* productTxtBasicGet();

void video_init();
void video_exit();
