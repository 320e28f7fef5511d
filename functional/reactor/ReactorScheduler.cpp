#include "reactor/ReactorScheduler.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdint>
#include <system_error>

namespace {

int timerfd_make(void*)
{
    return timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
}

int timerfd_set(void*, int fd, const itimerspec* value)
{
    return timerfd_settime(fd, 0, value, nullptr);
}

int timerfd_close(void*, int fd)
{
    return ::close(fd);
}

const reactor_timer_ops system_ops{timerfd_make, timerfd_set, timerfd_close, nullptr};
const reactor_timer_ops* current_ops = &system_ops;

} // namespace

void reactor_scheduler_set_timer_ops(const reactor_timer_ops* ops)
{
    current_ops = ops ? ops : &system_ops;
}

ReactorScheduler::ReactorScheduler(socklib::Listener& listener)
    : listener_(listener), ops_(current_ops), fd_(ops_->create(ops_->ctx))
{
    if (fd_ < 0)
        throw std::system_error(errno, std::system_category(), "timerfd_create");
    listener_.register_descriptor(fd_);
    listener_.enable_in(fd_, [this](int) { dispatch(); });
}

ReactorScheduler::~ReactorScheduler()
{
    listener_.remove(fd_);
    ops_->close(ops_->ctx, fd_);
}

void ReactorScheduler::later(int ms, const Action& action)
{
    assert(ms > 0);
    itimerspec value{};
    value.it_value.tv_sec = ms / 1000;
    value.it_value.tv_nsec = static_cast<long>(ms % 1000) * 1000000;
    if (ops_->settime(ops_->ctx, fd_, &value) != 0)
        throw std::system_error(errno, std::system_category(), "timerfd_settime");
    action_ = action;
}

void ReactorScheduler::dispatch()
{
    uint64_t expirations = 0;
    if (::read(fd_, &expirations, sizeof expirations) == static_cast<ssize_t>(sizeof expirations)) {
        // The action usually arms the next run, which replaces action_
        // while this copy is still running.
        Action running = action_;
        running();
    }
    listener_.enable_in(fd_, [this](int) { dispatch(); });
}
