#include "kvshell/login_brake.h"

#include <sys/eventfd.h>

#include <algorithm>

namespace kvshell {

uint64_t LoginBrake::ticket()
{
    std::lock_guard lock(mutex_);
    return ++tickets_;
}

LoginBrake::time_point LoginBrake::enter(uint64_t ticket, time_point now, int wake_fd)
{
    std::lock_guard lock(mutex_);
    // Times only ever given out a turn apart: whoever takes them, no two
    // checks come closer than that.
    const time_point fresh = last_ ? std::max(now, *last_ + check_interval) : now;
    last_ = fresh;
    time_point mine = fresh;
    // Those prompted later move back by one time each, the last of them to
    // the new one; this answer takes the first of their times.
    const auto later = line_.upper_bound(ticket);
    for (auto it = line_.end(); it != later;) {
        --it;
        std::swap(mine, it->second.time);
    }
    line_[ticket] = {mine, wake_fd};
    return mine;
}

bool LoginBrake::due(uint64_t ticket, time_point& seen)
{
    std::lock_guard lock(mutex_);
    const auto it = line_.find(ticket);
    if (it == line_.end())
        return true;
    if (it->second.time == seen) {
        checked_ = checked_ ? std::max(*checked_, seen) : seen;
        line_.erase(it);
        return true;
    }
    seen = it->second.time;
    return false;
}

std::optional<LoginBrake::time_point> LoginBrake::time_of(uint64_t ticket)
{
    std::lock_guard lock(mutex_);
    const auto it = line_.find(ticket);
    if (it == line_.end())
        return std::nullopt;
    return it->second.time;
}

void LoginBrake::leave(uint64_t ticket)
{
    std::lock_guard lock(mutex_);
    auto it = line_.find(ticket);
    if (it == line_.end())
        return;
    // The times stay a turn apart: each of those after it takes the time of
    // the one before, and only the latest time is given back.
    time_point freed = it->second.time;
    for (it = line_.erase(it); it != line_.end(); ++it) {
        std::swap(freed, it->second.time);
        if (it->second.wake_fd >= 0)
            eventfd_write(it->second.wake_fd, 1);
    }
    if (last_ && *last_ == freed) {
        last_ = checked_;
        if (!line_.empty())
            last_ = last_ ? std::max(*last_, line_.rbegin()->second.time) : line_.rbegin()->second.time;
    }
}

} // namespace kvshell
