/*
 * Makes timerfds that unregister and close themselves through RegisteredDescriptor, and sets them
 * from durations; setting the clock arms no callback, so the caller enables input on the
 * descriptor as well.
 */
#include "reactor/TimerFd.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace velka {

namespace {

// Splits at whole seconds: 1500000000 ns becomes 1 s and 500000000 ns. A negative duration keeps
// its sign, so -1 ns gives tv_nsec -1, which timerfd_settime refuses with EINVAL.
timespec to_timespec(std::chrono::nanoseconds t)
{
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(t.count() / 1000000000);
    ts.tv_nsec = static_cast<long>(t.count() % 1000000000);
    return ts;
}

} // namespace

std::unique_ptr<RegisteredDescriptor> make_timer(socklib::Listener& reactor)
{
    const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd < 0)
        throw std::system_error(errno, std::system_category(), "timerfd_create");
    return std::make_unique<RegisteredDescriptor>(fd, reactor, [](int d) { ::close(d); });
}

void set_timer(const RegisteredDescriptor& timer, std::chrono::nanoseconds first, std::chrono::nanoseconds interval,
               bool absolute)
{
    itimerspec spec{};
    spec.it_value = to_timespec(first);
    spec.it_interval = to_timespec(interval);
    if (timerfd_settime(timer.fd(), absolute ? TFD_TIMER_ABSTIME : 0, &spec, nullptr) != 0)
        throw std::system_error(errno, std::system_category(), "timerfd_settime");
}

} // namespace velka
