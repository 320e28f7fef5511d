#include "reactor/OneShotTimer.h"

#include <unistd.h>

#include <cstdint>

#include "reactor/TimerFd.h"

namespace velka {

void OneShotTimer::ready()
{
    if (!fd_)
        fd_ = make_timer(reactor_);
}

void OneShotTimer::arm(unsigned ms, std::function<void()> handler)
{
    ready();
    // A zero expiry would disarm the timer.
    const auto after = ms == 0 ? std::chrono::nanoseconds(1) : std::chrono::milliseconds(ms);
    set_timer(*fd_, after);
    handler_ = std::move(handler);
    fd_->enable_in([this](int) { expired(); });
}

void OneShotTimer::disarm()
{
    handler_ = nullptr;
    if (!fd_)
        return;
    fd_->disable_in();
    // Disarming an existing timerfd cannot fail.
    try {
        set_timer(*fd_, {});
    } catch (const std::system_error&) {
    }
    uint64_t ticks;
    (void)!::read(fd_->fd(), &ticks, sizeof ticks);
}

void OneShotTimer::expired()
{
    uint64_t ticks = 0;
    if (::read(fd_->fd(), &ticks, sizeof ticks) != static_cast<ssize_t>(sizeof ticks) || ticks == 0) {
        // Readiness left over from an expiry that disarm() already took back.
        if (handler_)
            fd_->enable_in([this](int) { expired(); });
        return;
    }
    auto handler = std::move(handler_);
    handler_ = nullptr;
    if (handler)
        handler();
}

} // namespace velka
