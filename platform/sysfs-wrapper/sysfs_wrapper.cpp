#include "sysfs-wrapper/sysfs_wrapper.h"

#include <cassert>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "eventlog/eventlog.h"
#include "eventlog/vformat.h"
#include "kvpath/regular_file.h"
#include "kvpath/sysroot.h"

namespace {

constexpr size_t number_size = 64;

int open_path(const char* path, int flags, mode_t mode = 0)
{
    return open(kvpath::sysroot_path(path).c_str(), flags | O_CLOEXEC, mode);
}

// One read; a final line feed becomes the terminator.
int read_value(int fd, char* buf, size_t size)
{
    ssize_t n = size > 1 ? read(fd, buf, size - 1) : 0;
    if (n <= 0) {
        eventlog("sysfs_wrapper: read_file: Failed reading %s\n", strerror(n < 0 ? errno : ENODATA));
        return 0;
    }
    if (buf[n - 1] == '\n')
        --n;
    buf[n] = '\0';
    return 1;
}

int write_text(int fd, const char* format, va_list args)
{
    std::string text = evlog::vformat(format, args);
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        eventlog("sysfs_wrapper: write_file: Failed to write\n");
        return 0;
    }
    return 1;
}

int convert_integer(const char* text, unsigned long* out)
{
    char* end = nullptr;
    errno = 0;
    unsigned long value = std::strtoul(text, &end, 0);
    if (end == text) {
        eventlog("sysfs_wrapper: nothing to convert\n");
        *out = 0;
        return 0;
    }
    if (errno == ERANGE && value == ULONG_MAX) {
        eventlog("sysfs_wrapper: can not convert %s, overflow\n", text);
        *out = 0;
        return 0;
    }
    *out = value;
    return 1;
}

int convert_double(const char* text, double* out)
{
    char* end = nullptr;
    errno = 0;
    double value = std::strtod(text, &end);
    if (end == text) {
        eventlog("sysfs_wrapper: nothing to convert\n");
        *out = 0;
        return 0;
    }
    if (errno == ERANGE) {
        if (std::isinf(value))
            eventlog("sysfs_wrapper: can not convert %s, overflow\n", text);
        else
            eventlog("sysfs_wrapper: can not convert %s, underflow\n", text);
        *out = 0;
        return 0;
    }
    *out = value;
    return 1;
}

// Rewinds before an access; a descriptor that cannot seek (a pipe) is used
// from where it is.
bool rewind_for(int fd, const char* caller)
{
    int error = 0;
    if (sysfs_fd_lseek(fd, &error) || error == ESPIPE)
        return true;
    eventlog("sysfs_wrapper: %s: failed with %s\n", caller, strerror(error));
    return false;
}

} // namespace

extern "C" {

int sysfs_get_string(const char* path, char* buf, size_t size)
{
    int fd = kvpath_open_attribute(path, 0);
    if (fd < 0) {
        eventlog("sysfs_wrapper: sysfs_get_string: Failed to open '%s' for reading (%s)\n", path, strerror(errno));
        return 0;
    }
    int result = read_value(fd, buf, size);
    close(fd);
    return result;
}

int sysfs_get_integer(const char* path, unsigned long* out)
{
    char text[number_size];
    return sysfs_get_string(path, text, sizeof text) && convert_integer(text, out);
}

int sysfs_get_double(const char* path, double* out)
{
    char text[number_size];
    return sysfs_get_string(path, text, sizeof text) && convert_double(text, out);
}

int sysfs_write(const char* path, const char* format, ...)
{
    int fd = kvpath_open_attribute_for_writing(path, O_TRUNC);
    if (fd < 0) {
        eventlog("sysfs_wrapper: sysfs_write: Failed to open '%s' for writing (%s)\n", path, strerror(errno));
        return 0;
    }
    va_list args;
    va_start(args, format);
    int result = write_text(fd, format, args);
    va_end(args);
    close(fd);
    return result;
}

int sysfs_create(const char* path)
{
    int fd = open_path(path, O_WRONLY | O_CREAT, 0700);
    if (fd < 0) {
        eventlog("sysfs_wrapper: sysfs_write: Failed to create '%s' (%s)\n", path, strerror(errno));
        return 0;
    }
    close(fd);
    return 1;
}

int sysfs_exist(const char* path)
{
    return access(kvpath::sysroot_path(path).c_str(), F_OK) == 0;
}

int sysfs_fd_open(const char* path)
{
    return open_path(path, O_RDWR);
}

int sysfs_fd_open_read_only(const char* path)
{
    return kvpath_open_attribute(path, 0);
}

int sysfs_fd_close(int fd)
{
    return fd < 0 ? fd : close(fd);
}

int sysfs_fd_lseek(int fd, int* error_out)
{
    assert(fd >= 0);
    if (lseek(fd, 0, SEEK_SET) == 0)
        return 1;
    if (error_out)
        *error_out = errno;
    return 0;
}

int sysfs_fd_get_string(int fd, char* buf, size_t size)
{
    if (fd < 0) {
        eventlog("sysfs_wrapper: sysfs_fd_get_string: fd not valid\n");
        return 0;
    }
    if (!rewind_for(fd, "sysfs_fd_get_string"))
        return 0;
    return read_value(fd, buf, size);
}

int sysfs_fd_get_integer(int fd, unsigned long* out)
{
    char text[number_size];
    return sysfs_fd_get_string(fd, text, sizeof text) && convert_integer(text, out);
}

int sysfs_fd_get_double(int fd, double* out)
{
    char text[number_size];
    return sysfs_fd_get_string(fd, text, sizeof text) && convert_double(text, out);
}

int sysfs_fd_write(int fd, const char* format, ...)
{
    assert(fd >= 0);
    if (!rewind_for(fd, "sysfs_fd_write"))
        return 0;
    va_list args;
    va_start(args, format);
    int result = write_text(fd, format, args);
    va_end(args);
    return result;
}

} // extern "C"
