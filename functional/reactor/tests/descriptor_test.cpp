#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <system_error>
#include <vector>

#include "fd_helpers.h"
#include "reactor/OneShotTimer.h"
#include "reactor/RegisteredDescriptor.h"
#include "reactor/TimerFd.h"
#include "testsupport/poll_until.h"

namespace {

using testsupport::pollUntil;
using velka::RegisteredDescriptor;

struct Pair {
    Pair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fd), 0); }
    ~Pair()
    {
        for (int f : fd)
            if (f >= 0)
                close(f);
    }
    int fd[2] = {-1, -1};
};

// Blocks until a monotonic timer set now for `ms` has expired: every timer
// armed earlier for the same span is then due as well.
void wait_past(unsigned ms)
{
    const int witness = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    ASSERT_GE(witness, 0);
    itimerspec spec{};
    spec.it_value.tv_nsec = static_cast<long>(ms) * 1000000L;
    ASSERT_EQ(timerfd_settime(witness, 0, &spec, nullptr), 0);
    uint64_t ticks = 0;
    EXPECT_EQ(read(witness, &ticks, sizeof ticks), static_cast<ssize_t>(sizeof ticks));
    close(witness);
}

TEST(VelkaRegisteredDescriptor, DestroyedWithBothHandlersArmedCallsNeitherAndClosesOnce)
{
    socklib::Listener reactor(0);
    Pair pair;
    ASSERT_EQ(write(pair.fd[1], "x", 1), 1); // readable and writable
    std::vector<int> closed;
    int calls = 0;
    auto descriptor = std::make_shared<RegisteredDescriptor>(pair.fd[0], reactor, [&](int fd) {
        closed.push_back(fd);
        close(fd);
    });
    descriptor->enable_in([&](int) { ++calls; });
    descriptor->enable_out([&](int) { ++calls; });
    const int fd = pair.fd[0];
    pair.fd[0] = -1;
    descriptor.reset();
    reactor.poll(0);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(closed, std::vector<int>{fd});
}

TEST(VelkaRegisteredDescriptor, HandlerMayReleaseTheLastHolder)
{
    socklib::Listener reactor(0);
    Pair pair;
    ASSERT_EQ(write(pair.fd[1], "x", 1), 1);
    int closes = 0;
    int inputCalls = 0;
    auto descriptor = std::make_shared<RegisteredDescriptor>(pair.fd[0], reactor, [&](int fd) {
        ++closes;
        close(fd);
    });
    pair.fd[0] = -1;
    // Output is dispatched first within one readiness report.
    descriptor->enable_out([&](int) { descriptor.reset(); });
    descriptor->enable_in([&](int) { ++inputCalls; });
    reactor.poll(0);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(inputCalls, 0);
}

TEST(VelkaOneShotTimer, LaterArmReplacesEarlierAndDisarmDropsADueExpiry)
{
    socklib::Listener reactor(0);
    velka::OneShotTimer timer(reactor);
    int fired = 0;
    ASSERT_NO_THROW(timer.arm(5000, [&] { ++fired; }));
    ASSERT_NO_THROW(timer.arm(10, [&] { ++fired; }));
    ASSERT_TRUE(pollUntil(reactor, [&] { return fired == 1; }));

    // Due but not yet dispatched: disarm must still win.
    ASSERT_NO_THROW(timer.arm(1, [&] { ++fired; }));
    wait_past(1);
    timer.disarm();
    velka::OneShotTimer marker(reactor);
    bool markerFired = false;
    ASSERT_NO_THROW(marker.arm(30, [&] { markerFired = true; }));
    ASSERT_TRUE(pollUntil(reactor, [&] { return markerFired; }));
    EXPECT_EQ(fired, 1);
}

TEST(VelkaTimerFd, FailuresReachTheCallerWithTheSystemsError)
{
    socklib::Listener reactor(0);
    velka::OneShotTimer timer(reactor);
    bool fired = false;
    // UBSan checks each new dynamic type it meets through a pipe, which it
    // cannot open under the limit: it meets these types here first.
    const std::system_error seen(EMFILE, std::system_category(), "seen");
    EXPECT_EQ(seen.code(), std::errc::too_many_files_open);
    for (auto attempt : std::vector<std::function<void()>>{
             [&] { velka::make_timer(reactor); },
             [&] { timer.ready(); },
             [&] { timer.arm(1, [&] { fired = true; }); },
         }) {
        try {
            NoMoreDescriptors limit;
            attempt();
            ADD_FAILURE() << "no error reported";
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code(), std::errc::too_many_files_open) << e.what();
        }
    }
    // A timer that exists reports a bad setting the same way, and stays
    // usable.
    auto made = velka::make_timer(reactor);
    EXPECT_THROW(velka::set_timer(*made, std::chrono::nanoseconds(-1)), std::system_error);
    ASSERT_NO_THROW(timer.arm(1, [&] { fired = true; }));
    EXPECT_TRUE(pollUntil(reactor, [&] { return fired; }));
}

} // namespace
