#include "director/ScheduledJobs.h"

#include <utility>

namespace director::detail {

void ScheduledJobs::schedule(std::function<void()> action, std::chrono::nanoseconds delay)
{
    auto const slot = tokens_.emplace(tokens_.end());
    // The scheduler has taken the event out of its queue before it runs it,
    // so the event may drop its own token.
    *slot = scheduler_.schedule_cancelable(
        [this, slot, action = std::move(action)] {
            tokens_.erase(slot);
            action();
        },
        delay);
}

void ScheduledJobs::cancelAll()
{
    for (auto const& token : tokens_)
        scheduler_.cancel_event(*token);
    tokens_.clear();
}

} // namespace director::detail
