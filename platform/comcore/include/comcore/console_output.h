// Console output channels: the one way commands, crash dumps, debug printers
// and diagnostic tools write text without knowing where it goes.
//
// A channel is copied by value (a console session keeps its own copies), so
// its functions reach their state only through `context` and `context2`,
// never through the record's address.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string_view>

#include <fmt/core.h>

struct console_output {
    // vprintf-style output; always present.
    int (*print)(console_output* channel, const char* format, va_list args);
    // Writes a NUL-terminated string; may be null.
    int (*puts)(console_output* channel, const char* text);
    // Writes a byte range; may be null.
    int (*write)(console_output* channel, const char* data, unsigned int length);
    // The implementer's two words.
    uintptr_t context;
    uintptr_t context2;

    // The text through `write`, or through `print` with "%.*s" when the
    // channel has no `write`.
    int out(std::string_view text);

    // fmt-style ("{}") formatting into a 500-byte inline buffer that moves
    // to the heap for longer text.
    template <typename... Args>
    int out(fmt::format_string<Args...> format, Args&&... args)
    {
        return vout(format, fmt::make_format_args(args...));
    }
    // Out of line so that fmt's formatting engine is compiled once.
    int vout(fmt::string_view format, fmt::format_args args);

    // printf-style through `print`.
    int fallback_to_print(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

extern "C" {

// Each returns what the channel's member returned, or -1 with no output when
// `channel` is null.
int con_out(console_output* channel, const char* format, ...) __attribute__((format(printf, 2, 3)));
int con_vout(console_output* channel, const char* format, va_list args) __attribute__((format(printf, 2, 0)));
// `puts` when present, else print "%s".
int con_puts(console_output* channel, const char* text);
// `write` when present, else print "%.*s" (which stops at a NUL byte).
int con_write(console_output* channel, const char* data, unsigned int length);
// Address, hex and character columns, at most 32 bytes a line; 0 when done,
// -1 when a line could not be written (or the width is 0).
int con_hexdump(console_output* channel, const void* start, unsigned int length, unsigned int bytes_per_line);

// The static channels; they live as long as the process.
console_output* con_eventlog(void);
console_output* con_stderr(void);
console_output* con_stdout(void);
}
