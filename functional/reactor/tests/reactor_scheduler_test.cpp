/*
 * Exercises ReactorScheduler mostly on simulated timers, so expiries minutes apart are checked
 * without waiting. In the fixture, advancing the clock polls the reactor, and each action logs its
 * name with the simulated time it ran at. The tests outside the fixture cover the abort on a bad
 * delay, errors from the timer calls, and one expiry of a real timerfd.
 */
#include "reactor/ReactorScheduler.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>
#include <vector>

#include "eventlog/eventlog.h"
#include "reactor_testing/SimulatedTimers.h"
#include "testsupport/poll_until.h"

namespace {

using namespace std::chrono_literals;
using reactortest::SimulatedTimers;

class ReactorSchedulerTest : public ::testing::Test {
protected:
    socklib::Listener reactor{-1};
    SimulatedTimers clock;
    std::vector<std::pair<std::string, std::chrono::milliseconds>> ran;

    ReactorScheduler::Action note(std::string name)
    {
        // The name is captured by value because the action runs after note() has returned.
        return [this, name] { ran.emplace_back(name, clock.now()); };
    }
};

TEST_F(ReactorSchedulerTest, ALaterCallReplacesBothTheExpiryAndTheAction)
{
    ReactorScheduler scheduler(reactor);
    scheduler.later(1, note("a"));
    // Time does not move here, so the 1 ms expiry of "a" is still ahead when the next call
    // replaces it.
    clock.advance(reactor, 0ms);
    scheduler.later(60000, note("b"));
    // Running to twice the second delay also shows that "b" fires once: a single entry at 60000
    // ms, none at 120000 ms.
    clock.advance(reactor, 120s);
    EXPECT_EQ(ran, (decltype(ran){{"b", 60000ms}}));
}

TEST_F(ReactorSchedulerTest, ASelfRearmingActionRunsAtEveryPeriod)
{
    ReactorScheduler scheduler(reactor);
    std::vector<std::chrono::milliseconds> times;
    // A named std::function, since a lambda held in an auto variable could not refer to itself to
    // rearm.
    std::function<void()> tick = [&] {
        times.push_back(clock.now());
        scheduler.later(5000, tick);
    };
    scheduler.later(5000, tick);
    // Expiries fall at 5, 10, 15 and 20 s; the next one, at 25 s, lies beyond the 21 s.
    clock.advance(reactor, 21s);
    EXPECT_EQ(times, (std::vector<std::chrono::milliseconds>{5s, 10s, 15s, 20s}));
}

TEST_F(ReactorSchedulerTest, TheDelayIsArmedAsSecondsAndNanosecondsOnce)
{
    ReactorScheduler scheduler(reactor);
    scheduler.later(1000, [] {});
    scheduler.later(1500, [] {});
    scheduler.later(999, [] {});
    // Stops the test before the loop could index past the end; three settings for three calls also
    // means construction arms nothing.
    ASSERT_EQ(clock.settings().size(), 3u);
    const std::vector<std::pair<long, long>> expected{{1, 0}, {1, 500000000}, {0, 999000000}};
    for (size_t i = 0; i < expected.size(); ++i) {
        const itimerspec& s = clock.settings()[i];
        EXPECT_EQ(s.it_value.tv_sec, expected[i].first);
        EXPECT_EQ(s.it_value.tv_nsec, expected[i].second);
        // A zero interval makes the timer one-shot, so repetition comes only from an action that
        // calls later() again.
        EXPECT_EQ(s.it_interval.tv_sec, 0);
        EXPECT_EQ(s.it_interval.tv_nsec, 0);
    }
}

TEST_F(ReactorSchedulerTest, TheActionStaysAfterItHasRunAndDestructionLeavesNoTimer)
{
    {
        ReactorScheduler scheduler(reactor);
        scheduler.later(10, note("a"));
        clock.advance(reactor, 1s);
        // The timer outlives its expiry and goes away only with the scheduler.
        EXPECT_EQ(clock.timers().size(), 1u);
    }
    EXPECT_TRUE(clock.timers().empty());
    EXPECT_EQ(ran.size(), 1u);
}

TEST(ReactorSchedulerDeath, ANonPositiveDelayIsAProgrammingError)
{
    // EXPECT_DEATH matches its pattern against the child's stderr, so the log has to go there
    // first.
    eventlog_set_sink(EVENTLOG_SINK_STDERR);
    socklib::Listener reactor{-1};
    ReactorScheduler scheduler(reactor);
    // Zero is the boundary case: timerfd_settime takes a zero value as disarm, so such an action
    // would never run.
    EXPECT_DEATH(scheduler.later(0, [] {}), "Assertion `ms > 0' failed");
    EXPECT_DEATH(scheduler.later(-5, [] {}), "Assertion `ms > 0' failed");
}

// Real timerfds whose setting can be made to fail.
struct FlakyTimers {
    bool settime_fails = false;
    // Captureless lambdas convert to plain function pointers, so the flag is reached through the
    // context pointer. That pointer is this object's address, so a copy would still consult the
    // original's flag.
    reactor_timer_ops ops{[](void*) { return timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC); },
                          [](void* ctx, int fd, const itimerspec* value) {
                              if (static_cast<FlakyTimers*>(ctx)->settime_fails) {
                                  errno = EINVAL;
                                  return -1;
                              }
                              return timerfd_settime(fd, 0, value, nullptr);
                          },
                          [](void*, int fd) { return ::close(fd); }, this};
};

TEST(ReactorSchedulerFailures, TimerErrorsReachTheCallerAsSystemErrors)
{
    socklib::Listener reactor{-1};
    // Creation fails first, so the null entries are never called.
    const reactor_timer_ops no_create{[](void*) {
                                          errno = EMFILE;
                                          return -1;
                                      },
                                      nullptr, nullptr, nullptr};
    reactor_scheduler_set_timer_ops(&no_create);
    try {
        ReactorScheduler scheduler(reactor);
        ADD_FAILURE() << "no exception";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), EMFILE);
        EXPECT_EQ(std::string(e.what()).rfind("timerfd_create", 0), 0u) << e.what();
    }

    FlakyTimers flaky;
    reactor_scheduler_set_timer_ops(&flaky.ops);
    ReactorScheduler scheduler(reactor);
    // The scheduler goes on using the table it was built with: the failure below still comes from
    // flaky after this reset.
    reactor_scheduler_set_timer_ops(nullptr);
    std::string ran;
    scheduler.later(1, [&] { ran = "first"; });
    flaky.settime_fails = true;
    try {
        scheduler.later(1, [&] { ran = "second"; });
        ADD_FAILURE() << "no exception";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), EINVAL);
        EXPECT_EQ(std::string(e.what()).rfind("timerfd_settime", 0), 0u) << e.what();
    }
    // The failed call must leave the earlier expiry and action in force, so "first" still runs.
    EXPECT_TRUE(testsupport::pollUntil(reactor, [&] { return !ran.empty(); }));
    EXPECT_EQ(ran, "first");
}

TEST(ReactorSchedulerRealClock, TheTimerfdExpiresAndRunsTheAction)
{
    socklib::Listener reactor{-1};
    ReactorScheduler scheduler(reactor);
    bool ran = false;
    scheduler.later(1, [&] { ran = true; });
    EXPECT_TRUE(testsupport::pollUntil(reactor, [&] { return ran; }));
}

} // namespace
