#include "director/EventClockScheduler.h"

#include <algorithm>
#include <cassert>
#include <limits>

namespace director {

namespace {

using std::chrono::nanoseconds;

int64_t saturating_add(int64_t a, int64_t b)
{
    int64_t sum;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return sum;
}

} // namespace

// While an action runs, now() is its due time. The previous values come back
// afterwards, so an action that drives the clock itself (the eventloop_
// operations) gets its own time back, and the clock is re-armed even when the
// action throws: otherwise one exception would leave the clock disarmed with
// events pending and now() frozen.
class EventClockScheduler::RunningEvent {
public:
    RunningEvent(EventClockScheduler& s, int64_t due) : s_(s), wasInEvent_(s.inEvent_), previousTime_(s.currentTime_)
    {
        s_.inEvent_ = true;
        s_.currentTime_ = due;
    }
    ~RunningEvent()
    {
        s_.inEvent_ = wasInEvent_;
        s_.currentTime_ = previousTime_;
        s_.configure_timeout_handler();
    }
    RunningEvent(RunningEvent const&) = delete;
    RunningEvent& operator=(RunningEvent const&) = delete;

private:
    EventClockScheduler& s_;
    bool wasInEvent_;
    int64_t previousTime_;
};

EventClockScheduler::EventClockScheduler(EventClock& clock) : clock_(clock) {}

EventClockScheduler::~EventClockScheduler()
{
    // The clock's handler points at this scheduler; a clock that outlives it
    // must not call back into a destroyed object.
    clock_.set_timeout_handler(time_point{}, {});
}

Scheduler::time_point EventClockScheduler::now() const
{
    if (inEvent_)
        return time_point{nanoseconds{currentTime_}};
    return clock_.now();
}

void EventClockScheduler::schedule(std::function<void()> const& action, nanoseconds delay)
{
    enqueue(nullptr, action, delay);
}

std::unique_ptr<Token> EventClockScheduler::schedule_cancelable(std::function<void()> const& action, nanoseconds delay)
{
    auto token = std::make_unique<Token>(*this);
    enqueue(token.get(), action, delay);
    return token;
}

void EventClockScheduler::cancel_event(Token const& token)
{
    auto const found = byToken_.find(&token);
    if (found != byToken_.end()) {
        events_.erase(found->second);
        byToken_.erase(found);
    }
    configure_timeout_handler();
}

void EventClockScheduler::remove_token(Token const& token)
{
    auto const found = byToken_.find(&token);
    if (found == byToken_.end())
        return;
    found->second->second.token = nullptr;
    byToken_.erase(found);
}

void EventClockScheduler::enqueue(Token const* token, std::function<void()> const& action, nanoseconds delay)
{
    int64_t const due = saturating_add(now().time_since_epoch().count(), delay.count());
    // The sequence number puts the event after every one already due at the
    // same time; new events mostly go last, which the hint makes cheap.
    auto const pos = events_.emplace_hint(events_.end(), Key{due, nextSequence_++}, Event{token, action});
    if (token)
        byToken_[token] = pos;
    configure_timeout_handler();
}

void EventClockScheduler::configure_timeout_handler()
{
    // The zero time point disarms the clock. An event due at or before the
    // clock's epoch is armed for just after it, and so runs at once.
    int64_t const when = events_.empty() ? 0 : std::max<int64_t>(events_.begin()->first.first, 1);
    // Only a change of the earliest due time is worth a call to the clock
    // (on the running system a system call).
    if (armedFor_ == when)
        return;
    armedFor_ = when;
    clock_.set_timeout_handler(time_point{nanoseconds{when}}, [this] { trigger_first_event(); });
}

void EventClockScheduler::trigger_first_event()
{
    // A one-shot clock is disarmed once it has expired: whatever follows
    // must arm it again, even for the same time.
    armedFor_.reset();
    // The reactor may deliver an expiry that an earlier handler of the same
    // batch has made stale by cancelling the event it was armed for; a later
    // event must not run before its time.
    if (events_.empty() || events_.begin()->first.first > clock_.now().time_since_epoch().count()) {
        configure_timeout_handler();
        return;
    }
    // The event leaves the queue before its action runs, so the action may
    // schedule and cancel anything, itself included.
    auto const first = events_.begin();
    int64_t const due = first->first.first;
    Event event = std::move(first->second);
    if (event.token)
        byToken_.erase(event.token);
    events_.erase(first);
    RunningEvent running(*this, due);
    event.trigger();
}

void EventClockScheduler::eventloop_terminate()
{
    terminated_ = true;
}

void EventClockScheduler::eventloop_until_terminate()
{
    while (!terminated_)
        clock_.check_all();
}

void EventClockScheduler::eventloop_suspend()
{
    assert(inside_elapse_until_suspend_);
    suspendRequested_ = true;
}

void EventClockScheduler::elapse(std::chrono::milliseconds interval, bool const& stop)
{
    bool elapsed = false;
    std::unique_ptr<Token> token = schedule_cancelable([&elapsed] { raise_flag(elapsed); }, interval);
    // The timeout event refers to this frame, so it is cancelled however the
    // loop ends, also when an event throws.
    struct Cancel {
        EventClockScheduler& s;
        Token const& t;
        ~Cancel() { s.cancel_event(t); }
    } cancel{*this, *token};
    while (!elapsed && !stop && !terminated_)
        clock_.check_all();
}

void EventClockScheduler::eventloop_elapse_interval(std::chrono::milliseconds interval)
{
    bool const never = false;
    elapse(interval, never);
}

bool EventClockScheduler::eventloop_elapse_until_suspend(std::chrono::milliseconds interval)
{
    bool const wasInside = inside_elapse_until_suspend_;
    inside_elapse_until_suspend_ = true;
    suspendRequested_ = false;
    struct Restore {
        bool& flag;
        bool value;
        ~Restore() { flag = value; }
    } restore{inside_elapse_until_suspend_, wasInside};
    elapse(interval, suspendRequested_);
    return suspendRequested_;
}

void raise_flag(bool& flag)
{
    flag = true;
}

} // namespace director
