/*
 * Moves exactly the requested number of bytes through a descriptor, repeating the call after short
 * transfers and signals; a length of 0 succeeds at once.
 */
#include "pkglib/pkgio.h"

#include <cerrno>
#include <sys/types.h>
#include <unistd.h>

bool pkg_read_all(int fd, void* dest, size_t length)
{
    auto* p = static_cast<uint8_t*>(dest);
    while (length > 0) {
        ssize_t n = ::read(fd, p, length);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // End of file before length bytes is a failure, and so is EAGAIN from a non-blocking
        // descriptor.
        if (n <= 0) {
            return false;
        }
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool pkg_write_all(int fd, const void* data, size_t length)
{
    const auto* p = static_cast<const uint8_t*>(data);
    while (length > 0) {
        ssize_t n = ::write(fd, p, length);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}
