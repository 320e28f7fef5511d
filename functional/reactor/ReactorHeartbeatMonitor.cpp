#include "reactor/ReactorHeartbeatMonitor.h"

#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstring>

#include "eventlog/eventlog.h"
#include "eventlog/jn_eventlog.h"

namespace {

int create_1Hz_timerfd(std::chrono::nanoseconds period)
{
    int fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK);
    assert(fd >= 0);
    itimerspec spec{};
    spec.it_value.tv_sec = static_cast<time_t>(period.count() / 1000000000);
    spec.it_value.tv_nsec = static_cast<long>(period.count() % 1000000000);
    spec.it_interval = spec.it_value;
    if (timerfd_settime(fd, 0, &spec, nullptr) != 0)
        assert(false);
    return fd;
}

void read_expirations(int timer)
{
    uint64_t expirations;
    if (read(timer, &expirations, sizeof expirations) != static_cast<ssize_t>(sizeof expirations))
        assert(false);
}

void write_eventfd(int fd)
{
    uint64_t one = 1;
    ssize_t n;
    while ((n = write(fd, &one, sizeof one)) < 0 && errno == EINTR) {
    }
    if (n != static_cast<ssize_t>(sizeof one))
        jn::eventlog_die("ReactorHeartbeatMonitor: eventfd write failed: {}\n",
                         n < 0 ? strerror(errno) : "short write");
}

} // namespace

ReactorHeartbeatMonitor::ReactorHeartbeatMonitor(socklib::Listener& reactor, std::chrono::nanoseconds second)
    : reactor_(reactor), stop_fd_(eventfd(0, 0)), heartbeat_timer_(create_1Hz_timerfd(second)),
      last_heartbeat_(0), second_(second)
{
    if (stop_fd_ < 0)
        jn::eventlog_die("ReactorHeartbeatMonitor: failed to create eventfd: {}\n", strerror(errno));
    last_heartbeat_ = now();
    watchdog_ = kv::thread("HeartbeatMonitor", kv::thread::attributes(), &ReactorHeartbeatMonitor::run, this);
    reactor_.register_descriptor(heartbeat_timer_);
    reactor_.enable_in(heartbeat_timer_, [this](int) { heartbeat(); });
}

ReactorHeartbeatMonitor::~ReactorHeartbeatMonitor()
{
    stop();
    reactor_.remove(heartbeat_timer_);
    close(heartbeat_timer_);
    close(stop_fd_);
}

void ReactorHeartbeatMonitor::stop()
{
    {
        std::lock_guard lock(report_lock_);
        if (stopped_)
            return;
        stopped_ = true;
    }
    write_eventfd(stop_fd_);
    watchdog_.join();
}

int64_t ReactorHeartbeatMonitor::now() const
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void ReactorHeartbeatMonitor::heartbeat()
{
    read_expirations(heartbeat_timer_);
    last_heartbeat_.store(now());
    reactor_.enable_in(heartbeat_timer_, [this](int) { heartbeat(); });
}

void ReactorHeartbeatMonitor::run()
{
    socklib::Listener own(-1);
    bool stop_requested = false;
    own.register_descriptor(stop_fd_);
    own.enable_in(stop_fd_, [&stop_requested](int) { stop_requested = true; });
    int timer = create_1Hz_timerfd(second_);
    own.register_descriptor(timer);
    own.enable_in(timer, [this, &own, timer](int) { check(own, timer); });
    while (!stop_requested)
        own.poll();
    own.remove(timer);
    close(timer);
    own.remove(stop_fd_);
}

void ReactorHeartbeatMonitor::check(socklib::Listener& own, int timer)
{
    read_expirations(timer);
    int64_t age = now() - last_heartbeat_.load();
    int64_t seconds = age / second_.count();
    if (seconds >= missed_after.count()) {
        // Held across the call so that stop() cannot finish while a report
        // is still running against the object.
        std::lock_guard lock(report_lock_);
        if (!stopped_)
            heartbeat_missed(std::chrono::seconds(seconds));
    }
    own.enable_in(timer, [this, &own, timer](int) { check(own, timer); });
}
