// The crash signal handler: a fatal signal writes a post-mortem dump to the
// event log and then kills the process with the same signal; SIGUSR1 writes
// the dump of the receiving thread and lets it go on.
//
// Programs install it (link signal_handler_install, whose constructor runs
// register_signal_handlers() before main); the library itself installs
// nothing, so tests keep their own handlers.
#pragma once

#include <csignal>

struct console_output;

extern "C" {

// Real-time signal whose sender gives up waiting for a message.
enum { SIG_MESSAGE_TIMEOUT = 42 };

struct signal_map_entry {
    int signal;
    const char* name;
};
// The handled signals in installation order, ending with a zero entry.
extern const struct signal_map_entry signal_map[];

// Installs the handler for every signal of the table and ignores SIGPIPE.
void register_signal_handlers(void);
// Installs the handler for one signal of the table; others are fatal.
void register_signal_handler(int signal);
// A plain handler (or SIG_DFL / SIG_IGN) with no flags. Returns 0.
int set_signal_handler(int signal, void (*handler)(int));
// Puts back the actions found by register_signal_handler.
void restore_signal_handlers(void);

typedef int (*signal_handler_callback)(struct console_output*);
// The callback writes its part of a fatal dump; newest runs first.
void register_signal_handler_callback(signal_handler_callback callback);
// Drops every callback.
void free_callbacks(void);

// The table's name, "Unknown signal" otherwise.
const char* get_signal_name(int signal);

// The handler itself, exposed for tests that deliver a signal by hand.
void sig_handler_bt_exit(int signal, siginfo_t* info, void* context);
// Receives the value sent with SIG_MESSAGE_TIMEOUT; nothing to do here.
void sig_message_timeout_handler(union sigval value);
}
