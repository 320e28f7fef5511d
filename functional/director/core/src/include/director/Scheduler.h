// The single-threaded timer service of the main thread. Everything that has
// to happen later on that thread is an action handed over with a delay.
//
// Events run in due-time order, first in first out for equal due times.
// While an event runs, now() is that event's due time, so an action that
// schedules itself again keeps an exact period however late it ran.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace director {

class Scheduler;

// Marks one cancelable event. Destroying it only detaches it, so the event
// still runs; cancel_event is the way to take an event back. It must not
// outlive the scheduler that issued it.
class Token {
public:
    explicit Token(Scheduler& scheduler) : scheduler_(scheduler) {}
    ~Token();
    Token(Token const&) = delete;
    Token& operator=(Token const&) = delete;

private:
    Scheduler& scheduler_;
};

class Scheduler {
public:
    using time_point = std::chrono::steady_clock::time_point;

    virtual ~Scheduler() = default;
    virtual time_point now() const = 0;
    virtual void schedule(std::function<void()> const& action, std::chrono::nanoseconds delay) = 0;
    virtual std::unique_ptr<Token> schedule_cancelable(std::function<void()> const& action,
                                                       std::chrono::nanoseconds delay) = 0;
    // Every pending event of the token is dropped unrun.
    virtual void cancel_event(Token const& token) = 0;
    // The token's pending events become plain events.
    virtual void remove_token(Token const& token) = 0;
    // Runs after everything already due, never inside the calling action.
    virtual void schedule_now(std::function<void()> const& action) { schedule(action, std::chrono::nanoseconds{0}); }
};

} // namespace director
