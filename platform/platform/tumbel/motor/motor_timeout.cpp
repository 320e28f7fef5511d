// The kernel driver's move timeout of each physical motor, kept open as its
// "timeout" attribute; the attribute counts in units of 10 ms.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "kvpath/sysroot.h"
#include "logging/hlog.h"
#include "motor/motor.h"

namespace {

// Ids below this index timeout_fd, so the physical motors must hold the ids 0 to 4.
constexpr int physical_count = 5;
constexpr int fallback_ms = 40000;
constexpr int digital_ms = 5000;

int timeout_fd[physical_count] = {-1, -1, -1, -1, -1};

} // namespace

extern "C" {

// A file that cannot be opened still gives 0; the descriptor stays -1, and later reads fall back
// to the default while writes fail.
int motor_timeout_init(int id)
{
    if (id > DIGTILT || id < 0)
        return -1;
    if (id >= physical_count)
        return 0;
    char path[129];
    snprintf(path, sizeof path, "/sys/class/motor/%s/timeout", motor_get_name(id));
    timeout_fd[id] = open(kvpath::sysroot_path(path).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (timeout_fd[id] < 0) {
        hlog_error("motor_timeout: Failed to open %s\n", path);
        timeout_fd[id] = -1;
    }
    return 0;
}

void motor_timeout_exit(int id)
{
    if (id < 0 || id >= physical_count)
        return;
    if (timeout_fd[id] > 0)
        close(timeout_fd[id]);
    // Marks the entry closed, so a second call does not close a descriptor number that may have
    // been reused.
    timeout_fd[id] = -1;
}

int motor_timeout_get(int id)
{
    if (id > DIGTILT || id < 0)
        return fallback_ms;
    if (id >= physical_count)
        return digital_ms;
    int fd = timeout_fd[id];
    if (fd < 0) {
        hlog_error("motor_timeout(%d): invalid fd in %s\n", id, "motor_timeout_get");
        return fallback_ms;
    }
    // The descriptor stays open between calls, so each read has to start again at the beginning of
    // the attribute.
    if (lseek(fd, 0, SEEK_SET) != 0) {
        hlog_error("motor_timeout: lseek failed\n");
        return fallback_ms;
    }
    char text[17] = {};
    ssize_t got = read(fd, text, 16);
    // A full 16 bytes is refused because the text may go on beyond them. The seventeenth byte
    // keeps the buffer terminated.
    if (got < 1 || got > 15) {
        hlog_error("motor_timeout: read failed\n");
        return fallback_ms;
    }
    char* end = nullptr;
    long value = strtol(text, &end, 0);
    if (end == text) {
        hlog_error("motor_timeout: invalid number read from file\n");
        return fallback_ms;
    }
    if (value < 0)
        return fallback_ms;
    // Saturates before the multiplication by 10 could overflow an int; the largest value still
    // multiplied is 214748363, giving 2147483630 ms.
    if (value >= 214748364)
        return 2147483647;
    return static_cast<int>(value) * 10;
}

int motor_timeout_set(int id, int ms)
{
    if (id >= physical_count || id < 0)
        return -1;
    int fd = timeout_fd[id];
    if (fd < 0) {
        hlog_error("motor_timeout(%d): invalid fd in %s\n", id, "motor_timeout_set");
        return -1;
    }
    if (lseek(fd, 0, SEEK_SET) != 0) {
        hlog_error("motor_timeout: lseek failed\n");
        return -1;
    }
    char text[16];
    // Converts to the 10 ms unit and drops the remainder: 20000 is written as 2000, 15 as 1.
    int expected = snprintf(text, sizeof text, "%d\n", ms / 10);
    ssize_t written = write(fd, text, static_cast<size_t>(expected));
    if (written != expected) {
        hlog_error("motor_timeout: write failed, %d/%d\n", static_cast<int>(written), expected);
        return -1;
    }
    return 0;
}

// Gives milliseconds, with more time for slower moves where speed matters: PAN gets 10000 at speed
// 2, 20000 at 1 and 100000 at 0. An unknown id gives 0.
int motor_timeout_get_adapted(int id, int speed)
{
    switch (id) {
    case FOCUS: return speed <= 1 ? 60000 : (speed <= 5 ? 20000 : 5000);
    case IRIS: return 3000;
    case PAN: return speed > 1 ? 10000 : (speed == 1 ? 20000 : 100000);
    case TILT: return speed <= 0 ? 20000 : 5000;
    case ZOOM: return 5000;
    case DIGZOOM:
    case DIGPAN:
    case DIGTILT: return 3000;
    default: return 0;
    }
}

} // extern "C"
