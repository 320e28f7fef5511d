#include "hwmon_sysfs/boot_progress.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <atomic>

#include "hwmon_sysfs/hwmon_sysfs.h"
#include "kvpath/sysroot.h"

namespace {

char kept_path[PATH_MAX];
std::atomic<bool> path_kept{false};

bool find_path(char* buffer, size_t size)
{
    char logical[256];
    hwmon_sysfs_file_path("hwmon_scratch1", logical, sizeof logical);
    return kvpath_sysroot_path(buffer, size, logical) == 1;
}

// "n\n" into buffer, which holds any int; the length.
size_t format_line(int n, char (&buffer)[16])
{
    char digits[12];
    size_t count = 0;
    // Wide enough that the magnitude of INT_MIN fits.
    long long rest = n;
    const bool negative = rest < 0;
    if (negative)
        rest = -rest;
    do {
        digits[count++] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest > 0);
    size_t length = 0;
    if (negative)
        buffer[length++] = '-';
    while (count > 0)
        buffer[length++] = digits[--count];
    buffer[length++] = '\n';
    return length;
}

} // namespace

extern "C" {

void debug_log_progress(int n)
{
    char found[PATH_MAX];
    const char* path = kept_path;
    if (!path_kept.load(std::memory_order_acquire)) {
        if (!find_path(found, sizeof found))
            return;
        path = found;
    }
    // Never waits: a pipe nobody reads in the register's place must not
    // hold up the start, nor the termination handler.
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    char line[16];
    const size_t length = format_line(n, line);
    [[maybe_unused]] const ssize_t written = write(fd, line, length);
    close(fd);
}

void debug_log_progress_init(void)
{
    path_kept.store(false, std::memory_order_release);
    if (find_path(kept_path, sizeof kept_path))
        path_kept.store(true, std::memory_order_release);
}

void debug_log_progress_exit(void)
{
    path_kept.store(false, std::memory_order_release);
}

} // extern "C"
