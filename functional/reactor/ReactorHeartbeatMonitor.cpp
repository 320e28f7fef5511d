#include "reactor/ReactorHeartbeatMonitor.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstring>

#include "eventlog/eventlog.h"
#include "eventlog/jn_eventlog.h"
#include "reactor/TimerFd.h"

namespace {

// A watchdog without its clock watches nothing, so a timer that cannot be
// made or set is a failed assertion here, as on every other path of it.
std::unique_ptr<velka::RegisteredDescriptor> create_1Hz_timerfd(socklib::Listener& reactor,
                                                                std::chrono::nanoseconds period)
{
    std::unique_ptr<velka::RegisteredDescriptor> timer;
    try {
        timer = velka::make_timer(reactor);
    } catch (const std::system_error&) {
    }
    const int fd = timer ? timer->fd() : -1;
    assert(fd >= 0);
    try {
        velka::set_timer(*timer, period, period);
    } catch (const std::system_error&) {
        assert(false);
    }
    return timer;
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
    : stop_fd_(eventfd(0, 0)), heartbeat_timer_(create_1Hz_timerfd(reactor, second)), last_heartbeat_(0),
      second_(second)
{
    if (stop_fd_ < 0)
        jn::eventlog_die("ReactorHeartbeatMonitor: failed to create eventfd: {}\n", strerror(errno));
    last_heartbeat_ = now();
    watchdog_ = kv::thread("HeartbeatMonitor", kv::thread::attributes(), &ReactorHeartbeatMonitor::run, this);
    heartbeat_timer_->enable_in([this](int) { heartbeat(); });
}

ReactorHeartbeatMonitor::~ReactorHeartbeatMonitor()
{
    stop();
    heartbeat_timer_.reset();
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
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void ReactorHeartbeatMonitor::heartbeat()
{
    read_expirations(heartbeat_timer_->fd());
    last_heartbeat_.store(now());
    heartbeat_timer_->enable_in([this](int) { heartbeat(); });
}

void ReactorHeartbeatMonitor::run()
{
    socklib::Listener own(-1);
    bool stop_requested = false;
    velka::RegisteredDescriptor stop(stop_fd_, own, nullptr);
    stop.enable_in([&stop_requested](int) { stop_requested = true; });
    std::unique_ptr<velka::RegisteredDescriptor> timer = create_1Hz_timerfd(own, second_);
    timer->enable_in([this, &timer = *timer](int) { check(timer); });
    while (!stop_requested)
        own.poll();
}

void ReactorHeartbeatMonitor::check(velka::RegisteredDescriptor& timer)
{
    read_expirations(timer.fd());
    int64_t age = now() - last_heartbeat_.load();
    int64_t seconds = age / second_.count();
    if (seconds >= missed_after.count()) {
        // Held across the call so that stop() cannot finish while a report
        // is still running against the object.
        std::lock_guard lock(report_lock_);
        if (!stopped_)
            heartbeat_missed(std::chrono::seconds(seconds));
    }
    timer.enable_in([this, &timer](int) { check(timer); });
}
