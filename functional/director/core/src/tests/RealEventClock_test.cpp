#include "director/RealEventClock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "director/EventClockScheduler.h"
#include "reactor/Listener.h"

namespace director {
namespace {

using namespace std::chrono_literals;

TEST(RealEventClock, ADueEventFiresTheTimerfdAndRunsOnce)
{
    socklib::Listener listener(-1);
    RealEventClock clock(listener);
    EventClockScheduler scheduler(clock);
    int runs = 0;
    Scheduler::time_point seen{};
    auto const before = clock.now();
    scheduler.schedule(
        [&] {
            ++runs;
            seen = scheduler.now();
        },
        2ms);
    for (int polls = 0; runs == 0 && polls < 100; ++polls)
        listener.poll(1000);
    EXPECT_EQ(runs, 1);
    EXPECT_GE(seen, before + 2ms);
    EXPECT_LE(seen, clock.now());
    // Nothing is armed any more: a poll finds nothing to do.
    EXPECT_EQ(listener.poll(20), 0);
    EXPECT_EQ(runs, 1);
}

TEST(RealEventClock, InputHandlersGetWhatIsReadAndAreDroppedAtEndOfFile)
{
    socklib::Listener listener(-1);
    RealEventClock clock(listener);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string received;
    clock.add_input_handler(fds[0],
                            [&](void const* data, unsigned n) { received.append(static_cast<char const*>(data), n); });
    ASSERT_EQ(write(fds[1], "hello", 5), 5);
    EXPECT_EQ(listener.poll(1000), 1);
    EXPECT_EQ(received, "hello");

    close(fds[1]);
    EXPECT_EQ(listener.poll(1000), 1); // end of file
    EXPECT_EQ(listener.poll(0), 0);    // and no longer watched
    EXPECT_EQ(received, "hello");
    clock.remove_input_handler(fds[0]);
    close(fds[0]);
}

} // namespace
} // namespace director
