#include "eventlog/line_limiter.h"

#include "eventlog/jn_eventlog.h"
#include "eventlog/peer_lines.h"

namespace evlog {

LineLimiter::LineLimiter(std::string kind, Clock::duration interval, std::function<Clock::time_point()> now)
    : kind_(std::move(kind)), interval_(interval), now_(std::move(now))
{
}

LineLimiter::LineLimiter(std::string kind, std::function<Clock::time_point()> now)
    : LineLimiter(std::move(kind), kDefaultInterval, std::move(now))
{
}

LineLimiter::~LineLimiter()
{
    writeSuppressed();
}

bool LineLimiter::admit()
{
    std::lock_guard hold(lock_);
    const Clock::time_point now = now_();
    if (started_ && now - start_ < interval_) {
        ++suppressed_;
        return false;
    }
    writeSuppressed();
    started_ = true;
    start_ = now;
    return true;
}

void LineLimiter::writeSuppressed()
{
    if (suppressed_ == 0)
        return;
    // The count is the kind's one line of its interval: nothing holds it back.
    AdmittedLine counting;
    jn::eventlog("{}: {} similar lines suppressed\n", kind_, suppressed_);
    suppressed_ = 0;
}

} // namespace evlog
