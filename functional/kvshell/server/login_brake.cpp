#include "kvshell/login_brake.h"

#include <algorithm>

namespace kvshell {

uint64_t LoginBrake::ticket()
{
    std::lock_guard lock(mutex_);
    return ++tickets_;
}

LoginBrake::time_point LoginBrake::enter(uint64_t ticket, time_point now)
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
        std::swap(mine, it->second);
    }
    line_[ticket] = mine;
    return mine;
}

bool LoginBrake::due(uint64_t ticket, time_point& seen)
{
    std::lock_guard lock(mutex_);
    const auto it = line_.find(ticket);
    if (it == line_.end())
        return true;
    if (it->second == seen) {
        line_.erase(it);
        return true;
    }
    seen = it->second;
    return false;
}

void LoginBrake::leave(uint64_t ticket)
{
    std::lock_guard lock(mutex_);
    line_.erase(ticket);
}

} // namespace kvshell
