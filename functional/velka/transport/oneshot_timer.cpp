#include "velka/oneshot_timer.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdint>

namespace velka {

bool OneShotTimer::ready()
{
    if (fd_)
        return true;
    const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd < 0)
        return false;
    fd_ = std::make_shared<RegisteredDescriptor>(fd, reactor_, [](int d) { ::close(d); });
    return true;
}

bool OneShotTimer::arm(unsigned ms, std::function<void()> handler)
{
    if (!ready())
        return false;
    itimerspec spec{};
    spec.it_value.tv_sec = ms / 1000;
    spec.it_value.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    if (ms == 0)
        spec.it_value.tv_nsec = 1; // zero would disarm
    if (timerfd_settime(fd_->fd(), 0, &spec, nullptr) != 0)
        return false;
    handler_ = std::move(handler);
    fd_->enable_in([this](int) { expired(); });
    return true;
}

void OneShotTimer::disarm()
{
    handler_ = nullptr;
    if (!fd_)
        return;
    fd_->disable_in();
    itimerspec none{};
    timerfd_settime(fd_->fd(), 0, &none, nullptr);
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
