/*
 * Checks the time and status helpers at their edges: a timer's deadline, a stopwatch that is not
 * running, and a status that is repeated or changes only in its detail. The timer and stopwatch
 * read the scheduler's virtual clock, so advance() can stop one millisecond before a deadline. The
 * status logger needs no clock; its tests depend on the order of update(), statusChanged() and
 * currentMessage().
 */
#include <gtest/gtest.h>

#include "MultiCameraTestSupport.h"
#include "director/StatusLogger.h"
#include "director/StopWatch.h"
#include "director/Timer.h"

namespace director::detail {
namespace {

using namespace std::chrono_literals;

struct TimerTest : ::testing::Test, testing::VirtualTime {};

TEST_F(TimerTest, ExpiresAtItsDurationAndStaysExpiredUntilRestartedOrStopped)
{
    Timer timer(scheduler);
    EXPECT_FALSE(timer.started());
    EXPECT_FALSE(timer.expired());

    timer.start(500ms);
    advance(499ms);
    EXPECT_FALSE(timer.expired());
    advance(1ms);
    EXPECT_TRUE(timer.expired()) << "the deadline itself counts as expired";
    advance(10s);
    EXPECT_TRUE(timer.expired());

    timer.start(500ms);
    EXPECT_FALSE(timer.expired()) << "a restart starts over";
    // stop() also forgets the expiry, so the ten seconds that follow cannot make the timer expire.
    timer.stop();
    advance(10s);
    EXPECT_FALSE(timer.started());
    EXPECT_FALSE(timer.expired());
}

TEST_F(TimerTest, ZeroDurationNeverStarts)
{
    Timer timer(scheduler);
    // A zero duration means no timer at all, not one that expires at once.
    timer.start(0ms);
    advance(1h);
    EXPECT_FALSE(timer.started());
    EXPECT_FALSE(timer.expired());
}

TEST_F(TimerTest, ReadsTheDueTimeInsideScheduledEvents)
{
    Timer timer(scheduler);
    std::vector<bool> seen;
    // Started at 100 ms, the timer is due at 400 ms, so the probes at 350 and 400 ms see false and
    // true. That holds only if the time read inside an event is the event's own, not the end of
    // the single one-second advance.
    scheduler.schedule([&] { timer.start(300ms); }, 100ms);
    for (auto at : {350ms, 400ms})
        scheduler.schedule([&] { seen.push_back(timer.expired()); }, at);
    advance(1s);
    EXPECT_EQ(seen, (std::vector<bool>{false, true}));
}

TEST_F(TimerTest, StopWatchMeasuresOnTheClockAndCountsFromTheOriginWhenNotRunning)
{
    StopWatch watch(scheduler);
    EXPECT_FALSE(watch.started());
    // Code that waits for a minimum elapsed time is therefore not held up by a watch that was
    // never started.
    EXPECT_EQ(watch.elapsed(), clock.now().time_since_epoch()) << "a watch never started looks started long ago";

    watch.start();
    advance(1234ms);
    EXPECT_TRUE(watch.started());
    EXPECT_EQ(watch.elapsed(), 1234ms);

    // Stopping does not freeze the reading at 1234 ms; the watch goes back to counting from the
    // clock's origin.
    watch.stop();
    EXPECT_FALSE(watch.started());
    EXPECT_EQ(watch.elapsed(), clock.now().time_since_epoch());
}

TEST(StatusLogger, ReportsEachChangeOnceWithItsMessageAndDetail)
{
    StatusLogger status;
    EXPECT_FALSE(status.statusChanged());

    status.update(Status::WaitingForStableAudio);
    EXPECT_TRUE(status.statusChanged());
    status.update(Status::WaitingForStableAudio);
    EXPECT_FALSE(status.statusChanged()) << "the same status twice is no change";

    status.update(Status::WaitingForCodecSwitch, 'L');
    EXPECT_TRUE(status.statusChanged());
    EXPECT_EQ(status.currentMessage(), "Status log: Waiting for codec to switch to source L");
    EXPECT_FALSE(status.statusChanged());

    status.update(Status::WaitingForCodecSwitch, 'R');
    EXPECT_FALSE(status.statusChanged()) << "another camera letter alone makes no new line";
    // The message still carries the new letter although no change was reported.
    EXPECT_EQ(status.currentMessage(), "Status log: Waiting for codec to switch to source R");
}

TEST(StatusLogger, StatusWithoutMessageGivesOnlyTheDetail)
{
    StatusLogger status;
    status.update(Status::Unreported, 'R');
    EXPECT_EQ(status.currentMessage(), "Status log: R");
    // The 'R' given with the status before is not carried over into this message.
    status.update(Status::AvoidingJumpCut);
    EXPECT_EQ(status.currentMessage(), "Status log: Avoiding jump cut!. Going into widescope");
}

} // namespace
} // namespace director::detail
