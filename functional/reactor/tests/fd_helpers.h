// Small owners of the descriptors the reactor tests play with.
#pragma once

#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>

struct EventFd {
    EventFd() : fd(eventfd(0, EFD_NONBLOCK)) {}
    ~EventFd() { close(fd); }
    EventFd(const EventFd&) = delete;
    EventFd& operator=(const EventFd&) = delete;
    void signal(uint64_t n = 1) const
    {
        if (write(fd, &n, sizeof n) != sizeof n)
            abort();
    }
    // A read takes the whole count and resets it: after signal(2) and signal() it returns 3, then
    // 0, because the descriptor is non-blocking.
    uint64_t drain() const
    {
        uint64_t n = 0;
        return read(fd, &n, sizeof n) == sizeof n ? n : 0;
    }
    int fd;
};

// While it lives, no new descriptor can be opened (EMFILE).
struct NoMoreDescriptors {
    NoMoreDescriptors()
    {
        getrlimit(RLIMIT_NOFILE, &old);
        // dup() returns the lowest free number, and the soft limit is one above the highest number
        // allowed. With 0 to 6 open it returns 7; a limit of 7 then leaves nothing to hand out,
        // while open descriptors keep working.
        const int lowest_free = dup(0);
        close(lowest_free);
        rlimit tight = old;
        tight.rlim_cur = static_cast<rlim_t>(lowest_free);
        setrlimit(RLIMIT_NOFILE, &tight);
    }
    ~NoMoreDescriptors() { setrlimit(RLIMIT_NOFILE, &old); }
    NoMoreDescriptors(const NoMoreDescriptors&) = delete;
    NoMoreDescriptors& operator=(const NoMoreDescriptors&) = delete;
    rlimit old{};
};
