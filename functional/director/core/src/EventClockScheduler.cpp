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
    RunningEvent(EventClockScheduler& s, int64_t due)
        : s_(s), wasInEvent_(s.inEvent_), previousTime_(s.currentTime_)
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

std::unique_ptr<Token> EventClockScheduler::schedule_cancelable(std::function<void()> const& action,
                                                                nanoseconds delay)
{
    auto token = std::make_unique<Token>(*this);
    enqueue(token.get(), action, delay);
    return token;
}

void EventClockScheduler::cancel_event(Token const& token)
{
    eventList_.remove_if([&](Entry const& e) { return e.event.token == &token; });
    configure_timeout_handler();
}

void EventClockScheduler::remove_token(Token const& token)
{
    for (Entry& e : eventList_)
        if (e.event.token == &token)
            e.event.token = nullptr;
}

void EventClockScheduler::enqueue(Token const* token, std::function<void()> const& action,
                                  nanoseconds delay)
{
    int64_t const due = saturating_add(now().time_since_epoch().count(), delay.count());
    // New events mostly go to the end, so the walk starts there; the event
    // goes after every entry due at the same time or earlier.
    auto pos = std::find_if(eventList_.rbegin(), eventList_.rend(),
                            [due](Entry const& e) { return e.due <= due; });
    eventList_.insert(pos.base(), Entry{due, Event{token, action}});
    configure_timeout_handler();
}

void EventClockScheduler::configure_timeout_handler()
{
    if (eventList_.empty()) {
        clock_.set_timeout_handler(time_point{}, [this] { trigger_first_event(); });
        return;
    }
    // The zero time point would disarm the clock, and a timer cannot be set
    // before the clock's epoch: an event due that early runs at once.
    int64_t const when = std::max<int64_t>(eventList_.front().due, 1);
    clock_.set_timeout_handler(time_point{nanoseconds{when}}, [this] { trigger_first_event(); });
}

void EventClockScheduler::trigger_first_event()
{
    // The reactor may deliver an expiry that an earlier handler of the same
    // batch has made stale by cancelling the event it was armed for; a later
    // event must not run before its time.
    if (eventList_.empty() ||
        eventList_.front().due > clock_.now().time_since_epoch().count()) {
        configure_timeout_handler();
        return;
    }
    // The entry leaves the list before its action runs, so the action may
    // schedule and cancel anything, itself included.
    Entry entry = std::move(eventList_.front());
    eventList_.pop_front();
    RunningEvent running(*this, entry.due);
    entry.event.trigger();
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
    std::unique_ptr<Token> token =
        schedule_cancelable([&elapsed] { raise_flag(elapsed); }, interval);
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
