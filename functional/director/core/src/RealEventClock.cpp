#include "director/RealEventClock.h"

#include <unistd.h>

#include <cerrno>

#include "reactor/Listener.h"
#include "reactor/TimerFd.h"

namespace director {

RealEventClock::RealEventClock(socklib::Listener& listener) : listener_(listener), timer_(velka::make_timer(listener))
{
    timer_->enable_in([this](int) { on_timer_expired(); });
}

RealEventClock::~RealEventClock() = default;

EventClock::time_point RealEventClock::now()
{
    return std::chrono::steady_clock::now();
}

void RealEventClock::set_timeout_handler(time_point when, std::function<void()> handler)
{
    handler_ = std::move(handler);
    // Setting the timer also clears a pending expiry, which is why the
    // descriptor is never read.
    velka::set_timer(*timer_, std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()), {}, true);
}

void RealEventClock::on_timer_expired()
{
    // The handler re-arms the clock and so replaces handler_ while it runs;
    // it runs from a copy. Input is enabled again even when it throws.
    struct Rearm {
        RealEventClock& c;
        ~Rearm()
        {
            c.timer_->enable_in([&c = c](int) { c.on_timer_expired(); });
        }
    } rearm{*this};
    std::function<void()> const handler = handler_;
    if (handler)
        handler();
}

void RealEventClock::check_all()
{
    listener_.poll();
}

void RealEventClock::add_input_handler(int fd, std::function<void(void const*, unsigned)> handler)
{
    listener_.register_descriptor(fd);
    watch_input(fd, std::move(handler));
}

void RealEventClock::watch_input(int fd, std::function<void(void const*, unsigned)> handler)
{
    listener_.enable_in(fd, [this, handler = std::move(handler)](int fd) {
        char buffer[4096];
        ssize_t const n = read(fd, buffer, sizeof buffer);
        if (n > 0)
            handler(buffer, static_cast<unsigned>(n));
        else if (n == 0 || (errno != EINTR && errno != EAGAIN))
            return;
        watch_input(fd, handler);
    });
}

void RealEventClock::remove_input_handler(int fd)
{
    listener_.remove(fd);
}

} // namespace director
