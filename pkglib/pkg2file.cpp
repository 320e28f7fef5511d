/*
 * Feeds a package reader from a file descriptor through the read, readBlock and seek callbacks
 * that pkg2fileSetAccessMethod installs on an instance. It makes the descriptor non-blocking, so
 * waiting happens in poll under the limits in g_timeouts, which all instances share. Block reads
 * are built from single reads, and those add to readTotal. The offset helpers at the end parse a
 * start offset from text and move a raw descriptor forward by it, without an instance.
 */
#include "pkglib/pkg2file.h"

#include "pkglib/pkg2.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

pkg2fileTimeouts g_timeouts{45000, 100, 201};

int descriptor(pkg_instance* instance)
{
    return *static_cast<int*>(instance->ref);
}

// 1 readable, 0 nothing within the time, -1 error or hang-up only.
int wait_readable(int fd, int timeout_ms, short* revents)
{
    pollfd p{fd, POLLIN, 0};
    int r;
    do {
        r = poll(&p, 1, timeout_ms);
    } while (r < 0 && errno == EINTR);
    *revents = p.revents;
    if (r < 0) {
        return -1;
    }
    // A descriptor with only POLLHUP or POLLERR set also yields 1, so the caller must look at
    // revents before it reads.
    return r == 0 ? 0 : 1;
}

} // namespace

void pkg2fileSetTimeouts(const pkg2fileTimeouts& timeouts)
{
    g_timeouts = timeouts;
}

pkg2fileTimeouts pkg2fileGetTimeouts()
{
    return g_timeouts;
}

bool pkg2fileSetAccessMethod(pkg_instance* instance, void* ref)
{
    if (instance == nullptr || ref == nullptr) {
        return false;
    }
    int fd = *static_cast<int*>(ref);
    // Keep the descriptor's other status flags: only blocking changes.
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        std::fprintf(stderr, "Failed to set %d non-blocking: %s\n", fd, std::strerror(errno));
        return false;
    }
    // The pointer is kept, not the number, and descriptor() follows it on each call, so the int
    // must outlive its use through the instance.
    instance->ref = ref;
    instance->read = pkg2fileRead;
    instance->readBlock = pkg2fileReadBlock;
    instance->seek = pkg2fileSeek;
    return true;
}

ssize_t pkg2fileRead(pkg_instance* instance, void* dest, size_t length)
{
    int fd = descriptor(instance);
    short revents = 0;
    int w = wait_readable(fd, g_timeouts.single_ms, &revents);
    if (w <= 0) {
        std::fprintf(stderr, "Reading data from pkg timed out.\n");
        return -1;
    }
    if ((revents & POLLIN) == 0) {
        std::fprintf(stderr, "Giving up on PKG data source.\n");
        return -1;
    }
    ssize_t n;
    do {
        n = ::read(fd, dest, length);
    } while (n < 0 && errno == EINTR);
    // End of data is turned into -1, so callers get either a positive count, which may be below
    // length, or a failure.
    if (n == 0) {
        std::fprintf(stderr, "PKG: Read 0 bytes.  Aborting.\n");
        return -1;
    }
    if (n < 0) {
        std::fprintf(stderr, "PKG: Failed to read(): %s\n", std::strerror(errno));
        return n;
    }
    instance->readTotal += static_cast<size_t>(n);
    return n;
}

ssize_t pkg2fileReadBlock(pkg_instance* instance, void* dest, size_t length)
{
    if (length == 0) {
        return -1;
    }
    int fd = descriptor(instance);
    auto* out = static_cast<uint8_t*>(dest);
    size_t done = 0;
    // Only rounds in which nothing arrives count: a producer that is slow but
    // steady must not be cut off in the middle of a long block.
    int idle = 0;
    // With round_ms at 100 and idle_rounds at 201, the block is given up after about 20 s of
    // silence, counted afresh after each read.
    while (idle < g_timeouts.idle_rounds) {
        short revents = 0;
        int w = wait_readable(fd, g_timeouts.round_ms, &revents);
        if (w == 0) {
            ++idle;
            continue;
        }
        // A failed poll also lands here, so that pkg2fileRead repeats the wait and reports the
        // error.
        ssize_t n = pkg2fileRead(instance, out + done, length - done);
        if (n < 0) {
            return n;
        }
        done += static_cast<size_t>(n);
        if (done == length) {
            return static_cast<ssize_t>(length);
        }
        idle = 0;
    }
    return -1;
}

off_t pkg2fileSeek(pkg_instance* instance, off_t offset)
{
    return lseek(descriptor(instance), offset, SEEK_SET);
}

bool pkg2ParseOffset(const char* text, uint64_t* offset)
{
    *offset = 0;
    if (text == nullptr) {
        return true;
    }
    const char* p = text;
    while (*p == ' ' || *p == '\t') {
        ++p;
    }
    // strtoull accepts a minus sign and would turn "-1" into a huge offset.
    if (*p == '-') {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    // Base 0 goes by the prefix: "0x10" gives 16 and "010" gives 8. Text after the number is
    // ignored.
    unsigned long long v = std::strtoull(p, &end, 0);
    if (end == p) {
        return true; // no number at all counts as 0
    }
    if (errno == ERANGE) {
        return false;
    }
    *offset = v;
    return true;
}

bool pkg2SkipOffset(int fd, uint64_t offset)
{
    if (offset == 0) {
        return true;
    }
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        off_t here = lseek(fd, 0, SEEK_CUR);
        // lseek would move past the end without an error. At position 40 of a 100-byte file, an
        // offset of 60 is accepted and 61 refused. Testing offset against the size first keeps the
        // subtraction from wrapping.
        if (here < 0 || offset > static_cast<uint64_t>(st.st_size) ||
            static_cast<uint64_t>(here) > static_cast<uint64_t>(st.st_size) - offset) {
            return false;
        }
        return lseek(fd, static_cast<off_t>(offset), SEEK_CUR) >= 0;
    }
    char buf[65536];
    uint64_t left = offset;
    while (left > 0) {
        size_t want = left < sizeof(buf) ? static_cast<size_t>(left) : sizeof(buf);
        ssize_t n = ::read(fd, buf, want);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, g_timeouts.single_ms) <= 0) {
                return false;
            }
            continue;
        }
        if (n <= 0) {
            return false;
        }
        left -= static_cast<uint64_t>(n);
    }
    return true;
}
