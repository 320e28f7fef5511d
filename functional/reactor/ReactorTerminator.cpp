#include "reactor/ReactorTerminator.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "eventlog/eventlog.h"
#include "eventlog/jn_eventlog.h"

ReactorTerminator::ReactorTerminator(socklib::Listener& l, int fd, bool& run) : fd_(fd, l, nullptr), run_(run)
{
    fd_.enable_in([this](int) { action(); });
}

ReactorTerminator::~ReactorTerminator() = default;

void ReactorTerminator::action()
{
    uint64_t count;
    ssize_t n;
    while ((n = read(fd_.fd(), &count, sizeof count)) < 0 && errno == EINTR) {
    }
    // A non-blocking eventfd read empty by someone else is harmless; any
    // other failure would make the loop spin on a readable descriptor.
    if (n != static_cast<ssize_t>(sizeof count) && !(n < 0 && errno == EAGAIN))
        jn::eventlog_die("ReactorTerminator: eventfd read failed: {}\n", n < 0 ? strerror(errno) : "short read");
    run_ = false;
    fd_.enable_in([this](int) { action(); });
}
