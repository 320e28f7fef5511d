#include "kvshell/login_brake.h"

#include <algorithm>

namespace kvshell {

namespace {

constexpr std::chrono::milliseconds first_delay{1000};
constexpr std::chrono::milliseconds longest_delay{30000};

} // namespace

std::chrono::milliseconds brake_delay(unsigned failures)
{
    if (failures == 0)
        return std::chrono::milliseconds{0};
    std::chrono::milliseconds delay = first_delay;
    for (unsigned i = 1; i < failures && delay < longest_delay; ++i)
        delay *= 2;
    return std::min(delay, longest_delay);
}

std::chrono::milliseconds LoginBrake::delay(uint32_t source, time_point now)
{
    std::lock_guard lock(mutex_);
    forget_stale(now);
    const auto it = records_.find(source);
    return brake_delay(it == records_.end() ? 0 : it->second.failures);
}

void LoginBrake::record(uint32_t source, bool right, time_point now)
{
    std::lock_guard lock(mutex_);
    forget_stale(now);
    if (right) {
        records_.erase(source);
        return;
    }
    auto it = records_.find(source);
    if (it == records_.end()) {
        // Many sources at once: the one quiet longest goes first.
        if (records_.size() >= max_sources)
            records_.erase(std::min_element(records_.begin(), records_.end(), [](const auto& a, const auto& b) {
                return a.second.last < b.second.last;
            }));
        it = records_.emplace(source, Record{0, now}).first;
    }
    ++it->second.failures;
    it->second.last = now;
}

void LoginBrake::forget_stale(time_point now)
{
    std::erase_if(records_, [now](const auto& entry) { return now - entry.second.last >= forget_after; });
}

} // namespace kvshell
