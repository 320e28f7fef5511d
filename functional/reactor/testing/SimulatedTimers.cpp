/*
 * Puts its own call table behind ReactorScheduler and keeps each timer's expiry in a map.
 * advance() picks the next expiry, moves the clock to it, makes that timer's eventfd readable and
 * turns the reactor, whose callbacks may come back through settime to arm more. The clock moves
 * nowhere else.
 */
#include "reactor_testing/SimulatedTimers.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

namespace reactortest {

namespace {

void take(int fd)
{
    uint64_t count;
    (void)!::read(fd, &count, sizeof count);
}

void signal(int fd)
{
    const uint64_t one = 1;
    (void)!::write(fd, &one, sizeof one);
}

} // namespace

SimulatedTimers::SimulatedTimers() : ops_{create, settime, close, this}
{
    reactor_scheduler_set_timer_ops(&ops_);
}

SimulatedTimers::~SimulatedTimers()
{
    reactor_scheduler_set_timer_ops(nullptr);
}

std::chrono::milliseconds SimulatedTimers::now() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(now_);
}

int SimulatedTimers::create(void* ctx)
{
    auto* self = static_cast<SimulatedTimers*>(ctx);
    const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd >= 0)
        self->timers_[fd] = Timer{};
    return fd;
}

int SimulatedTimers::settime(void* ctx, int fd, const itimerspec* value)
{
    auto* self = static_cast<SimulatedTimers*>(ctx);
    auto it = self->timers_.find(fd);
    if (it == self->timers_.end()) {
        errno = EBADF;
        return -1;
    }
    self->settings_.push_back(*value);
    // As with a timerfd, setting drops an expiry not yet read.
    take(fd);
    const auto after = std::chrono::seconds(value->it_value.tv_sec) + std::chrono::nanoseconds(value->it_value.tv_nsec);
    // A zero value disarms, as with a timerfd. it_interval is only recorded, so a simulated timer
    // fires once per setting.
    it->second.armed = after.count() != 0;
    it->second.due = self->now_ + after;
    it->second.order = self->next_order_++;
    return 0;
}

int SimulatedTimers::close(void* ctx, int fd)
{
    static_cast<SimulatedTimers*>(ctx)->timers_.erase(fd);
    return ::close(fd);
}

void SimulatedTimers::advance(socklib::Listener& reactor, std::chrono::milliseconds span)
{
    const std::chrono::nanoseconds end = now_ + span;
    // The map is searched afresh after each expiry because callbacks may add, re-arm or close
    // timers. A timer due at 10 ms that re-arms for 10 ms fires at 10 and 20 in a span of 25 ms,
    // and the clock ends at 25.
    for (;;) {
        auto next = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
            if (!it->second.armed || it->second.due > end)
                continue;
            if (next == timers_.end() || it->second.due < next->second.due ||
                (it->second.due == next->second.due && it->second.order < next->second.order))
                next = it;
        }
        if (next == timers_.end())
            break;
        now_ = next->second.due;
        // Disarmed before the reactor turns, so that a setting made by the callback is kept.
        next->second.armed = false;
        signal(next->first);
        drain(reactor);
    }
    now_ = end;
}

std::vector<int> SimulatedTimers::timers() const
{
    std::vector<int> fds;
    for (const auto& [fd, timer] : timers_)
        fds.push_back(fd);
    return fds;
}

void drain(socklib::Listener& reactor)
{
    // The bound ends the loop when a callback keeps re-arming on a descriptor that stays readable.
    for (int turn = 0; turn < 1000 && reactor.poll(0) > 0; ++turn) {
    }
}

} // namespace reactortest
