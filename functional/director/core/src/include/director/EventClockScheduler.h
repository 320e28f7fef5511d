// The scheduler of the running system: pending events ordered by due time
// and then by the order they were scheduled, with the clock armed for the
// first one only. Each expiry runs
// one event, so several overdue events run one per poll of the reactor, and
// a token cancelled by one of them never runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

#include "director/EventClock.h"
#include "director/Scheduler.h"

namespace director {

// One scheduled item; a plain event carries no token.
struct Event {
    Token const* token = nullptr;
    std::function<void()> action;

    void trigger() const { action(); }
};

class EventClockScheduler : public Scheduler {
public:
    explicit EventClockScheduler(EventClock& clock);
    // Pending events are dropped unrun.
    ~EventClockScheduler() override;
    EventClockScheduler(EventClockScheduler const&) = delete;
    EventClockScheduler& operator=(EventClockScheduler const&) = delete;

    time_point now() const override;
    void schedule(std::function<void()> const& action, std::chrono::nanoseconds delay) override;
    std::unique_ptr<Token> schedule_cancelable(std::function<void()> const& action,
                                               std::chrono::nanoseconds delay) override;
    void cancel_event(Token const& token) override;
    void remove_token(Token const& token) override;

    // Drivers of the clock through the scheduler, for callers that do not
    // poll a reactor of their own.
    virtual void eventloop_terminate();
    void eventloop_until_terminate();
    // Only from an event run by eventloop_elapse_until_suspend.
    void eventloop_suspend();
    void eventloop_elapse_interval(std::chrono::milliseconds interval);
    // True when an event asked to suspend before the interval ran out.
    bool eventloop_elapse_until_suspend(std::chrono::milliseconds interval);

private:
    // Steady-clock nanoseconds, then a sequence number that keeps events
    // with equal due times in the order they were scheduled.
    using Key = std::pair<int64_t, uint64_t>;
    using EventMap = std::map<Key, Event>;
    class RunningEvent;

    void enqueue(Token const* token, std::function<void()> const& action, std::chrono::nanoseconds delay);
    void configure_timeout_handler();
    void trigger_first_event();
    void elapse(std::chrono::milliseconds interval, bool const& stop);

    EventClock& clock_;
    EventMap events_;
    uint64_t nextSequence_ = 0;
    // Each token marks the one event it was issued with, so cancelling and
    // releasing it find that event without a walk.
    std::unordered_map<Token const*, EventMap::iterator> byToken_;
    // What the clock was last armed for; empty when unknown (never armed, or
    // the one-shot expiry has consumed it), so the next re-arm always reaches
    // the clock.
    std::optional<int64_t> armedFor_;
    bool inEvent_ = false;
    int64_t currentTime_ = 0;
    bool inside_elapse_until_suspend_ = false;
    bool suspendRequested_ = false;
    bool terminated_ = false;
};

void raise_flag(bool& flag);

} // namespace director
