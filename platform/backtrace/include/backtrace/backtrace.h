// Backtraces of the calling thread as readable, demangled symbol lines.
//
// Turning addresses into lines and demangling them neither allocate nor take
// locks, so a dump written from a signal handler can use them while the
// interrupted thread holds the allocator's lock.
#pragma once

#include <cstddef>
#include <string>

struct console_output;

extern "C" {

// Up to `max` return addresses of the calling thread; how many were found.
int obtain_backtrace(void** frames, int max);
// "Backtrace:", one demangled symbol line per address, "End of backtrace".
void dump_backtrace(void** frames, unsigned count, console_output* out);
// The symbol line of one address in the usual "file(symbol+0xoff) [addr]"
// form, cut to fit `size`; returns `buf`.
char* backtrace_symbol_line(void* address, char* buf, size_t size);
// demangle() into a caller's buffer, cut to fit `size`; returns `buf`.
char* demangle_to(const char* line, char* buf, size_t size);
// Loads what the first backtrace would otherwise load lazily (the unwinder
// library), so that a later one from a signal handler need not.
void backtrace_prepare(void);
}

// The line with the symbol between "(" and "+" demangled; else the whole line
// demangled; else the line unchanged.
std::string demangle(const char* line);
