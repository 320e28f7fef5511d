// Package data on a file descriptor: a regular file, or standard input fed
// by a pipe. Reads wait with poll on a non-blocking descriptor, so a stalled
// producer ends the tools with a message instead of hanging them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

struct pkg_instance;

// `ref` points to the caller's int holding the descriptor.
bool pkg2fileSetAccessMethod(pkg_instance* instance, void* ref);
ssize_t pkg2fileRead(pkg_instance* instance, void* dest, size_t length);
ssize_t pkg2fileReadBlock(pkg_instance* instance, void* dest, size_t length);
off_t pkg2fileSeek(pkg_instance* instance, off_t offset);

// How long reads wait for a producer: one read waits up to `single_ms`; a
// block read gives up after `idle_rounds` waits of `round_ms` in which no
// byte arrived. The defaults are 45000, 100 and 201.
struct pkg2fileTimeouts {
    int single_ms;
    int round_ms;
    int idle_rounds;
};
void pkg2fileSetTimeouts(const pkg2fileTimeouts& timeouts);
pkg2fileTimeouts pkg2fileGetTimeouts();

// The number given with -O: decimal, hexadecimal after "0x", octal after a
// leading 0; text that is no number counts as 0. False for a negative number.
bool pkg2ParseOffset(const char* text, uint64_t* offset);

// Consumes `offset` bytes before the package: seeks on a regular file,
// otherwise reads them in pieces. False when the input ends first.
bool pkg2SkipOffset(int fd, uint64_t offset);
