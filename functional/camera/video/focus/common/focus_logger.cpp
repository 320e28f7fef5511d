/*
 * Formats debug and error text and hands it to up to three outputs: hlog at once, the system log
 * gathered into lines, and a log file while one is open. Debug calls pass a level filter first;
 * error calls skip it and also reach hlog as errors. One lock guards the gathered line and the
 * file pointer, while the level and the system-log switch are atomics.
 */
#include "focus_common/focus_logger.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "kvos/kv_mutex.h"
#include "kvpath/regular_file.h"
#include "logging/hlog.h"

namespace {

constexpr int LINE_SIZE = 200;
constexpr const char* LOG_FILE = "/tmp/focus.log";

std::atomic<int> debugLevel{0};
std::atomic<bool> debugToSyslog{false};

// The console stops the file while the frame loop and the overlay task write
// to it, and several threads join fragments into the system-log line: one
// lock orders them all, so no text reaches a closed file or a torn line.
kv::mutex& outputLock()
{
    static kv::mutex lock("FocusLog");
    return lock;
}
char line[LINE_SIZE];
int total_written = 0;
FILE* fp = nullptr;

void debug_vprintf(const char* format, va_list args)
{
    // Formatting uses up a va_list, so every output gets its own copy of args.
    va_list console;
    va_copy(console, args);
    vhlog_debug(format, console);
    va_end(console);

    std::lock_guard lock(outputLock());
    if (debugToSyslog.load()) {
        // total_written is below LINE_SIZE whenever the lock is free, so room is at least 1. With
        // 190 characters gathered, room is 10: a fragment of 15 adds 9 and the terminator,
        // total_written becomes 199, and the line is sent and started anew.
        const int room = LINE_SIZE - total_written;
        va_list copy;
        va_copy(copy, args);
        const int length = vsnprintf(line + total_written, static_cast<size_t>(room), format, copy);
        va_end(copy);
        if (length >= 0) {
            total_written = length >= room ? LINE_SIZE - 1 : total_written + length;
            if (length >= room || total_written == LINE_SIZE - 1 ||
                (total_written > 0 && line[total_written - 1] == '\n')) {
                hlog_info("%s", line);
                total_written = 0;
            }
        }
    }
    if (fp) {
        va_list copy;
        va_copy(copy, args);
        vfprintf(fp, format, copy);
        va_end(copy);
    }
}

} // namespace

void focus_logger_debug_print(int level, const char* format, ...)
{
    if (level > debugLevel.load(std::memory_order_relaxed))
        return;
    va_list args;
    va_start(args, format);
    debug_vprintf(format, args);
    va_end(args);
}

void focus_logger_error_print(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    debug_vprintf(format, args);
    vhlog_error(format, copy);
    va_end(copy);
    va_end(args);
}

int focus_logger_debug_print_get_level()
{
    return debugLevel.load();
}

void focus_logger_debug_print_set_level(int level)
{
    debugLevel.store(level);
}

void focus_logger_send_debug_to_syslog(bool on)
{
    debugToSyslog.store(on);
}

void focus_logger_debug_log_to_file_start()
{
    std::lock_guard lock(outputLock());
    if (fp)
        return;
    fp = focus_open_private_file(LOG_FILE);
}

FILE* focus_open_private_file(const char* logical)
{
    // /tmp is shared and camcore runs as root: never follow a planted link,
    // never wait on a planted FIFO, keep the file to ourselves.
    const int fd = kvpath_open_regular_for_writing(logical, O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return nullptr;
    FILE* file = ::fdopen(fd, "w");
    // On success the stream owns fd and fclose closes it; on failure fd is still ours to close.
    if (!file)
        ::close(fd);
    return file;
}

void focus_logger_debug_log_to_file_stop()
{
    std::lock_guard lock(outputLock());
    if (fp)
        ::fclose(fp);
    fp = nullptr;
}

// prefix is the caller's mark for the start of a line. With the name A, the formats "x" and "y\n"
// give "A: xy" and set the mark again for the next line.
void focus_logger_prefixed_vprint(int level, bool& prefix, const std::string& name, const char* format, va_list args)
{
    if (focus_logger_debug_print_get_level() < level)
        return;
    if (prefix && !name.empty()) {
        focus_logger_debug_print(level, "%s: ", name.c_str());
        prefix = false;
    }
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    // The finished text goes in as an argument, so a percent sign in it is not read as a format.
    focus_logger_debug_print(level, "%s", text);
    const size_t length = std::strlen(format);
    if (length > 0 && format[length - 1] == '\n')
        prefix = true;
}
