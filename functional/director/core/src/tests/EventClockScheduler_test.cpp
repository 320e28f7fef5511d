/*
 * Runs the scheduler on a simulated clock and checks which actions run, in what order, what time
 * they see and what time the clock is left armed for. Time moves in two ways: advance() goes
 * forward and runs what falls due on the way, while set_now() jumps without running anything, so
 * that each later check_all() handles one overdue event. Actions mostly leave their names in a
 * trace, which is compared as a whole. An armed time equal to time_point{} means that the clock is
 * disarmed.
 */
#include "director/EventClockScheduler.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "director/SimulatedEventClock.h"
#include "eventlog/eventlog.h"

namespace director {
namespace {

using namespace std::chrono_literals;
using time_point = Scheduler::time_point;

// The scheduler holds on to the clock, so the clock is declared first: it is then built before the
// scheduler and destroyed after it. Google Test builds a new fixture for each test, so every test
// begins with an empty trace and no pending events.
struct SchedulerTest : ::testing::Test {
    SimulatedEventClock clock;
    EventClockScheduler scheduler{clock};
    std::vector<std::string> trace;
    // Due times are checked relative to this value, so the tests do not depend on where the
    // simulated clock begins.
    time_point const start = clock.now();

    // The name is captured by value because the action runs long after the caller's string is
    // gone.
    std::function<void()> log(std::string what)
    {
        return [this, what] { trace.push_back(what); };
    }
    // The time of the running event, relative to the start.
    std::chrono::nanoseconds since_start() const { return scheduler.now() - start; }
};

TEST_F(SchedulerTest, EventsRunInDueOrderAndFirstInFirstOutForEqualTimes)
{
    struct Case {
        char const* name;
        std::chrono::milliseconds delay;
    };
    // The insertion order is mixed on purpose. The three 10 ms events are added as a10, b10, c10
    // with others in between and must come out in that order; putting a new event in front of its
    // equals would give c10, b10, a10.
    Case const cases[] = {{"c30", 30ms}, {"a10", 10ms}, {"b10", 10ms}, {"d30", 30ms},
                          {"z0", 0ms},   {"e20", 20ms}, {"c10", 10ms}};
    for (Case const& c : cases)
        scheduler.schedule(log(c.name), c.delay);
    clock.advance(1s);
    EXPECT_EQ(trace, (std::vector<std::string>{"z0", "a10", "b10", "c10", "e20", "c30", "d30"}));
}

TEST_F(SchedulerTest, EventsScheduledByAnActionWithEqualDelaysKeepTheirOrder)
{
    scheduler.schedule(
        [&] {
            // Inside an action the delay counts from the running event's due time, so all three
            // are due at 10 + 50 = 60 ms and only their insertion order separates them.
            for (char const* name : {"first", "second", "third"})
                scheduler.schedule(log(name), 50ms);
        },
        10ms);
    clock.advance(1s);
    EXPECT_EQ(trace, (std::vector<std::string>{"first", "second", "third"}));
}

TEST_F(SchedulerTest, PeriodicEventKeepsExactPeriodAfterAStall)
{
    std::vector<std::chrono::nanoseconds> runs;
    std::function<void()> tick = [&] {
        runs.push_back(since_start());
        // The next run is due 100 ms after this run's due time, not after the late clock. With the
        // clock at 350 ms, the run due at 100 ms schedules the next for 200 ms, so the stall adds
        // no drift.
        scheduler.schedule(tick, 100ms);
    };
    scheduler.schedule(tick, 100ms);

    // The main thread was blocked for 350 ms: the three overdue runs come one
    // per poll, each seeing its own due time, and nothing runs without a poll.
    clock.set_now(start + 350ms);
    EXPECT_TRUE(runs.empty());
    for (int i = 0; i < 3; ++i)
        clock.check_all();
    EXPECT_EQ(runs, (std::vector<std::chrono::nanoseconds>{100ms, 200ms, 300ms}));
    EXPECT_EQ(scheduler.now(), start + 350ms);
    // The run due at 300 ms has scheduled the next for 400 ms, which is still ahead of the clock
    // at 350 ms.
    EXPECT_EQ(clock.armed_time(), start + 400ms);
}

TEST_F(SchedulerTest, ManyOverdueEventsAfterAStallRunInOrderOnePerExpiry)
{
    int const count = 1000;
    std::vector<int> order;
    // Scheduling goes from the longest delay to the shortest, so every new event has to go in
    // front of all the earlier ones.
    for (int i = count - 1; i >= 0; --i)
        scheduler.schedule([&order, i] { order.push_back(i); }, std::chrono::milliseconds(i));
    clock.set_now(start + 10s);
    for (int i = 0; i < count; ++i) {
        clock.check_all();
        // A fatal check, because order.back() on the next line needs at least one element. It also
        // proves that an expiry runs exactly one event, even with hundreds overdue.
        ASSERT_EQ(order.size(), static_cast<size_t>(i + 1));
        EXPECT_EQ(order.back(), i);
    }
    EXPECT_EQ(clock.armed_time(), time_point{});
}

TEST_F(SchedulerTest, ScheduleNowFromAnActionRunsAfterWhatIsAlreadyDueInALaterExpiry)
{
    scheduler.schedule(
        [&] {
            trace.push_back("a");
            // The new event gets a place behind "b", which is already due at the same 10 ms, and
            // it does not run nested inside this action: "a-end" directly follows "a".
            scheduler.schedule_now(log("now"));
            trace.push_back("a-end");
        },
        10ms);
    scheduler.schedule(log("b"), 10ms);
    clock.set_now(start + 10ms);
    clock.check_all();
    EXPECT_EQ(trace, (std::vector<std::string>{"a", "a-end"}));
    // The first of these two expiries runs "b", the second runs "now".
    clock.check_all();
    clock.check_all();
    EXPECT_EQ(trace, (std::vector<std::string>{"a", "a-end", "b", "now"}));
}

TEST_F(SchedulerTest, ATokenCancelledByAnEarlierEventOfTheSameBatchNeverRuns)
{
    // After the jump to 1 s both the canceller (5 ms) and the victim (10 ms) are overdue before
    // either has run. The cancellation must therefore still work on an event whose time has
    // passed. "after" shares the victim's due time and shows that just the one entry is removed.
    std::unique_ptr<Token> victim = scheduler.schedule_cancelable(log("victim"), 10ms);
    scheduler.schedule(
        [&] {
            trace.push_back("canceller");
            scheduler.cancel_event(*victim);
        },
        5ms);
    scheduler.schedule(log("after"), 10ms);
    clock.set_now(start + 1s); // everything is overdue
    clock.advance(1s);
    EXPECT_EQ(trace, (std::vector<std::string>{"canceller", "after"}));
}

TEST_F(SchedulerTest, CancelledEventsNeverRunAndOtherEventsOfTheSameTimeStay)
{
    std::unique_ptr<Token> token = scheduler.schedule_cancelable(log("x1"), 10ms);
    scheduler.schedule(log("plain"), 10ms);
    std::unique_ptr<Token> other = scheduler.schedule_cancelable(log("other"), 10ms);
    // All three events are due at 10 ms, so the entry has to be found by its token; a search by
    // due time could remove "plain" or "other".
    scheduler.cancel_event(*token);
    clock.advance(1s);
    EXPECT_EQ(trace, (std::vector<std::string>{"plain", "other"}));
}

TEST_F(SchedulerTest, AnActionMayCancelRescheduleAndReleaseItsOwnToken)
{
    std::unique_ptr<Token> token;
    int runs = 0;
    std::function<void()> timer = [&] {
        ++runs;
        scheduler.cancel_event(*token); // its own entry has already left
        // The token goes away while the action it belongs to is still running, so the running
        // action must not depend on it. The runs come at 10, 20 and 30 ms; the third schedules
        // nothing and leaves the token null.
        token.reset();
        if (runs < 3)
            token = scheduler.schedule_cancelable(timer, 10ms);
    };
    token = scheduler.schedule_cancelable(timer, 10ms);
    clock.advance(1s);
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(token, nullptr);
    EXPECT_EQ(clock.armed_time(), time_point{});
}

TEST_F(SchedulerTest, ADestroyedTokenLeavesItsEventToRun)
{
    std::unique_ptr<Token> token = scheduler.schedule_cancelable(log("detached"), 10ms);
    // Destroying a token does not cancel its event, it merely gives up the means to do so.
    token.reset();
    // A new token may take the old one's address; it must not reach the
    // detached event.
    std::unique_ptr<Token> next = scheduler.schedule_cancelable(log("next"), 10ms);
    scheduler.cancel_event(*next);
    clock.advance(1s);
    EXPECT_EQ(trace, (std::vector<std::string>{"detached"}));
}

TEST_F(SchedulerTest, CancellingAfterTheEventRanOnlyRearms)
{
    std::unique_ptr<Token> token = scheduler.schedule_cancelable(log("ran"), 10ms);
    scheduler.schedule(log("later"), 50ms);
    clock.advance(20ms);
    // The event ran at 10 ms and the clock is at 20 ms, so the token no longer has an entry. The
    // call must leave "later" and its armed time alone.
    scheduler.cancel_event(*token);
    EXPECT_EQ(clock.armed_time(), start + 50ms);
    clock.advance(1s);
    EXPECT_EQ(trace, (std::vector<std::string>{"ran", "later"}));
}

TEST_F(SchedulerTest, TheClockIsArmedForTheFirstEventAndDisarmedWhenNoneIsLeft)
{
    scheduler.schedule(log("late"), 30ms);
    EXPECT_EQ(clock.armed_time(), start + 30ms);
    scheduler.schedule(log("early"), 10ms);
    // An event that becomes the new first one moves the armed time forward, from 30 ms to 10 ms.
    EXPECT_EQ(clock.armed_time(), start + 10ms);
    clock.advance(10ms);
    EXPECT_EQ(clock.armed_time(), start + 30ms);
    clock.advance(20ms);
    EXPECT_EQ(clock.armed_time(), time_point{});
    EXPECT_EQ(trace, (std::vector<std::string>{"early", "late"}));
}

// Arming the running system's clock is a system call: only a change of the
// earliest due time reaches it, but an expiry always arms it again, also for
// an event due at the time that just expired.
TEST(SchedulerArmingTest, TheClockIsArmedOnlyWhenTheEarliestDueTimeChanges)
{
    // Counts the arming calls and passes them on, so the simulated clock still works as usual.
    struct CountingClock : SimulatedEventClock {
        void set_timeout_handler(time_point when, std::function<void()> handler) override
        {
            ++arms;
            SimulatedEventClock::set_timeout_handler(when, std::move(handler));
        }
        int arms = 0;
    } clock;
    EventClockScheduler scheduler(clock);
    std::vector<std::string> trace;
    scheduler.schedule([&] { trace.push_back("a"); }, 10ms);
    EXPECT_EQ(clock.arms, 1);
    // These five are due from 20 to 24 ms, behind "a" at 10 ms, so the earliest due time stays and
    // the count remains 1. The same holds for scheduling and cancelling the 30 ms event below.
    for (int i = 0; i < 5; ++i)
        scheduler.schedule([&] { trace.push_back("later"); }, 20ms + std::chrono::milliseconds(i));
    auto token = scheduler.schedule_cancelable([&] { trace.push_back("cancelled"); }, 30ms);
    scheduler.cancel_event(*token);
    EXPECT_EQ(clock.arms, 1);
    scheduler.schedule([&] { trace.push_back("b"); }, 10ms); // same time as "a"
    EXPECT_EQ(clock.arms, 1);
    clock.advance(10ms);
    EXPECT_EQ(trace, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(clock.armed_time(), clock.now() + 10ms);
    clock.advance(1s);
    // "a", "b" and the five "later" events make 7; the cancelled one is missing.
    EXPECT_EQ(trace.size(), 7u);
    EXPECT_EQ(clock.armed_time(), time_point{});
}

TEST_F(SchedulerTest, AStaleOrEmptyExpiryRunsNothingAndRearms)
{
    clock.fire_now(); // empty list
    EXPECT_TRUE(trace.empty());

    scheduler.schedule(log("later"), 50ms);
    clock.advance(10ms);
    // The clock is at 10 ms and the event is due at 50 ms. The handler has to compare the due time
    // with the clock instead of trusting the expiry, and then arm again, since the expiry used up
    // the old timeout.
    clock.fire_now(); // the reactor reports an expiry that is no longer due
    EXPECT_TRUE(trace.empty());
    EXPECT_EQ(clock.armed_time(), start + 50ms);
    clock.advance(40ms);
    EXPECT_EQ(trace, (std::vector<std::string>{"later"}));
}

TEST_F(SchedulerTest, NowIsTheClockOutsideEventsAndTheDueTimeInside)
{
    clock.set_now(start + 5ms);
    EXPECT_EQ(scheduler.now(), start + 5ms);
    time_point seen{};
    scheduler.schedule([&] { seen = scheduler.now(); }, 10ms);
    // The event is due at 5 + 10 = 15 ms but is handled at 40 ms. The action sees 15 ms; once it
    // has returned, now() follows the clock again.
    clock.set_now(start + 40ms);
    clock.check_all();
    EXPECT_EQ(seen, start + 15ms);
    EXPECT_EQ(scheduler.now(), start + 40ms);
}

TEST_F(SchedulerTest, EventsDueBeforeTheClockEpochStillRun)
{
    scheduler.schedule(log("past"), -2s); // due before the steady clock's zero
    // Since time_point{} stands for a disarmed clock, an event due this early must still be armed
    // with some other value, or it would never run.
    EXPECT_NE(clock.armed_time(), time_point{});
    clock.check_all();
    EXPECT_EQ(trace, (std::vector<std::string>{"past"}));
}

TEST_F(SchedulerTest, AThrowingActionLeavesTheSchedulerWorking)
{
    scheduler.schedule([] { throw std::runtime_error("boom"); }, 10ms);
    scheduler.schedule(log("next"), 20ms);
    EXPECT_THROW(clock.advance(10ms), std::runtime_error);
    EXPECT_EQ(scheduler.now(), clock.now());
    // Arming has to happen although the action threw; otherwise "next" would wait for an expiry
    // that never comes.
    EXPECT_EQ(clock.armed_time(), start + 20ms);
    clock.advance(1s);
    EXPECT_EQ(trace, (std::vector<std::string>{"next"}));
}

TEST_F(SchedulerTest, DestroyingTheSchedulerDropsPendingEventsAndDisarmsTheClock)
{
    // A separate clock that outlives its scheduler, which the fixture's pair cannot offer.
    SimulatedEventClock own;
    bool ran = false;
    {
        EventClockScheduler s(own);
        s.schedule([&] { ran = true; }, 10ms);
    }
    // A handler left behind in the clock would call into the destroyed scheduler here.
    own.fire_now();
    own.advance(1s);
    EXPECT_FALSE(ran);
    EXPECT_EQ(own.armed_time(), time_point{});
}

TEST_F(SchedulerTest, ElapseUntilSuspendTellsASuspendFromATimeout)
{
    // The suspend at 300 ms ends the wait early and gives true. The second wait has no event to
    // end it, so it uses its full timeout, 300 + 1000 = 1300 ms, and gives false.
    scheduler.schedule([&] { scheduler.eventloop_suspend(); }, 300ms);
    EXPECT_TRUE(scheduler.eventloop_elapse_until_suspend(1000ms));
    EXPECT_EQ(clock.now(), start + 300ms);
    EXPECT_EQ(clock.armed_time(), time_point{}); // its own timeout is gone

    EXPECT_FALSE(scheduler.eventloop_elapse_until_suspend(1000ms));
    EXPECT_EQ(clock.now(), start + 1300ms);
    EXPECT_EQ(clock.armed_time(), time_point{});
}

TEST_F(SchedulerTest, ElapseIntervalRunsWhatIsDueAndStopsAtTermination)
{
    scheduler.schedule(log("inside"), 200ms);
    scheduler.schedule(log("outside"), 800ms);
    scheduler.eventloop_elapse_interval(500ms);
    EXPECT_EQ(trace, (std::vector<std::string>{"inside"}));
    EXPECT_EQ(clock.now(), start + 500ms);

    // Due at 500 + 1000 = 1500 ms, so the loop passes "outside" at 800 ms before it ends.
    scheduler.schedule([&] { scheduler.eventloop_terminate(); }, 1s);
    scheduler.eventloop_until_terminate();
    EXPECT_EQ(trace, (std::vector<std::string>{"inside", "outside"}));
    EXPECT_EQ(clock.now(), start + 1500ms);
}

TEST(SchedulerDeathTest, SuspendOutsideElapseUntilSuspendIsAProgrammingError)
{
    // EXPECT_DEATH matches its pattern against what the dying process writes to stderr, so the log
    // has to go there.
    eventlog_set_sink(EVENTLOG_SINK_STDERR);
    SimulatedEventClock clock;
    EventClockScheduler scheduler(clock);
    EXPECT_DEATH(scheduler.eventloop_suspend(), "inside_elapse_until_suspend_");
}

} // namespace
} // namespace director
