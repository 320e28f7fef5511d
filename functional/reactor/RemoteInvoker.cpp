#include "reactor/RemoteInvoker.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "eventlog/eventlog.h"
#include "eventlog/jn_eventlog.h"
#include "kvos/kv_message_queue.h"

namespace {

struct Jobs {
    Jobs() : event_fd(eventfd(0, 0))
    {
        if (event_fd < 0)
            jn::eventlog_die("RemoteInvoker: failed to create eventfd: {}\n", strerror(errno));
    }
    kv::message_queue<std::function<void()>> queue{"RemoteInvoker"};
    int event_fd; // never closed: jobs may be posted until the process ends
};

// Built on first use, so that posting works from any static initialiser.
Jobs& jobs()
{
    static Jobs instance;
    return instance;
}

// Made at start-up so that the eventfd exists before other threads post.
[[maybe_unused]] Jobs& made_at_start = jobs();

// A lost wake-up would leave jobs waiting for good, so a failing eventfd
// ends the program.
void wake()
{
    uint64_t one = 1;
    ssize_t n;
    while ((n = write(jobs().event_fd, &one, sizeof one)) < 0 && errno == EINTR) {
    }
    if (n != static_cast<ssize_t>(sizeof one))
        jn::eventlog_die("RemoteInvoker: eventfd write failed: {}\n", n < 0 ? strerror(errno) : "short write");
}

void take_wakeups()
{
    uint64_t count;
    ssize_t n;
    while ((n = read(jobs().event_fd, &count, sizeof count)) < 0 && errno == EINTR) {
    }
    if (n != static_cast<ssize_t>(sizeof count))
        jn::eventlog_die("RemoteInvoker: eventfd read failed: {}\n", n < 0 ? strerror(errno) : "short read");
}

} // namespace

// The eventfd outlives every invoker, so none closes it.
RemoteInvoker::RemoteInvoker(socklib::Listener& l) : wakeup_(jobs().event_fd, l, nullptr)
{
    wakeup_.enable_in([this](int) { action(); });
}

RemoteInvoker::~RemoteInvoker() = default;

void RemoteInvoker::enqueue(const std::function<void()>& job)
{
    jobs().queue.push(job);
    wake();
}

void RemoteInvoker::action()
{
    take_wakeups();
    // Only this thread takes jobs, so a queue found non-empty stays so until
    // the pop. A job that throws leaves the rest queued and the descriptor
    // disarmed; the exception ends the event loop.
    while (!jobs().queue.empty()) {
        std::function<void()> job = jobs().queue.pop();
        job();
    }
    wakeup_.enable_in([this](int) { action(); });
}
