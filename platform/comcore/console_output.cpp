#include "comcore/console_output.h"

#include <cstdio>

#include "eventlog/eventlog.h"
#include "eventlog/fmt_format.h"

namespace {

// The static channels report success whatever the stream or log does: a dump
// written during a crash must not stop half-way because stderr is closed.
int eventlog_print(console_output*, const char* format, va_list args)
{
    veventlog(format, args);
    return 0;
}

int eventlog_puts(console_output*, const char* text)
{
    eventlogputs(text);
    return 0;
}

int eventlog_write(console_output*, const char* data, unsigned int length)
{
    eventlogwrite(data, static_cast<int>(length));
    return 0;
}

template <FILE*& stream>
int stream_print(console_output*, const char* format, va_list args)
{
    vfprintf(stream, format, args);
    return 0;
}

template <FILE*& stream>
int stream_puts(console_output*, const char* text)
{
    fputs(text, stream);
    return 0;
}

template <FILE*& stream>
int stream_write(console_output*, const char* data, unsigned int length)
{
    fwrite(data, 1, length, stream);
    return 0;
}

console_output eventlog_channel = {eventlog_print, eventlog_puts, eventlog_write, 0, 0};
console_output stderr_channel = {stream_print<stderr>, stream_puts<stderr>, stream_write<stderr>, 0, 0};
console_output stdout_channel = {stream_print<stdout>, stream_puts<stdout>, stream_write<stdout>, 0, 0};

constexpr unsigned max_bytes_per_line = 32;

} // namespace

int console_output::out(std::string_view text)
{
    if (write)
        return write(this, text.data(), static_cast<unsigned int>(text.size()));
    return fallback_to_print("%.*s", static_cast<int>(text.size()), text.data());
}

int console_output::vout(fmt::string_view format, fmt::format_args args)
{
    fmt::basic_memory_buffer<char, 500> buffer;
    fmt::vformat_to(fmt::appender(buffer), format, args);
    return out(std::string_view(buffer.data(), buffer.size()));
}

int console_output::fallback_to_print(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int result = print(this, format, args);
    va_end(args);
    return result;
}

extern "C" {

int con_vout(console_output* channel, const char* format, va_list args)
{
    if (!channel)
        return -1;
    return channel->print(channel, format, args);
}

int con_out(console_output* channel, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int result = con_vout(channel, format, args);
    va_end(args);
    return result;
}

int con_puts(console_output* channel, const char* text)
{
    if (!channel)
        return -1;
    if (channel->puts)
        return channel->puts(channel, text);
    return con_out(channel, "%s", text);
}

int con_write(console_output* channel, const char* data, unsigned int length)
{
    if (!channel)
        return -1;
    if (channel->write)
        return channel->write(channel, data, length);
    return con_out(channel, "%.*s", static_cast<int>(length), data);
}

int con_hexdump(console_output* channel, const void* start, unsigned int length, unsigned int bytes_per_line)
{
    // A zero line width would divide by zero below.
    if (!channel || bytes_per_line == 0)
        return -1;
    const unsigned n = bytes_per_line < max_bytes_per_line ? bytes_per_line : max_bytes_per_line;
    const unsigned lines = (n + length - 1) / n;
    const auto* bytes = static_cast<const unsigned char*>(start);
    const unsigned char* end = bytes + length;

    for (unsigned line = 0; line < lines; ++line) {
        const unsigned char* p = bytes + line * n;
        // Address (up to 18 characters and a blank), 32 hex columns of 3, 32
        // character columns, the line feed and the NUL.
        char buffer[149];
        int used = snprintf(buffer, sizeof buffer, "%p ", static_cast<const void*>(p));
        for (unsigned i = 0; i < n; ++i) {
            if (p + i < end)
                used += snprintf(buffer + used, sizeof buffer - used, "%02x ", p[i]);
            else
                used += snprintf(buffer + used, sizeof buffer - used, "   ");
        }
        for (unsigned i = 0; i < n; ++i) {
            char c = ' ';
            if (p + i < end)
                c = (p[i] >= 0x21 && p[i] <= 0x7e) ? static_cast<char>(p[i]) : '.';
            buffer[used++] = c;
        }
        buffer[used++] = '\n';
        buffer[used] = '\0';
        if (con_puts(channel, buffer) < 0)
            return -1;
    }
    return 0;
}

console_output* con_eventlog(void)
{
    return &eventlog_channel;
}

console_output* con_stderr(void)
{
    return &stderr_channel;
}

console_output* con_stdout(void)
{
    return &stdout_channel;
}
}
