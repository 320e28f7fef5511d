// Pieces of the crash dump shared between the handler and its helpers.
#pragma once

#include <csignal>
#include <cstdint>
#include <ucontext.h>

struct console_output;

// Writes the whole dump. A fatal dump goes to the event log and includes
// the task table and the crash callbacks; the other one (SIGUSR1, whose
// thread goes on) neither allocates nor takes a lock the interrupted thread
// may hold, so it leaves both out.
void dump_all_info(int signal, siginfo_t* info, void* context, bool fatal);
// The open descriptors with their socket addresses.
void dump_fds(console_output* channel);
// Keeps one descriptor in hand so that listing descriptors still works when
// the process has used them all up.
void reserve_spare_descriptor(void);
// Runs the crash callbacks in list order.
void run_crash_callbacks(console_output* channel);
// An event-log channel that formats on the stack and writes without locks.
console_output* signal_safe_channel(void);

// Per-architecture views of the machine context.
void dump_registers(console_output* channel, const ucontext_t* context);
uintptr_t context_program_counter(const ucontext_t* context);
// The return address that shows the function that was running: the link
// register where there is one, else the program counter.
uintptr_t context_running_function(const ucontext_t* context);
