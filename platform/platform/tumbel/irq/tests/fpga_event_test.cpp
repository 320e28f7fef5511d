#include "devops/devops.h"
#include "irq/fpga_event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

#include "eventlog/capture.h"
#include "tumbel_testing/board_test.h"

namespace {

constexpr uint32_t zoom_end = 0x08000000;
constexpr uint32_t pan_end = 0x00800000;
constexpr uint32_t vsync = 0x00000001;

// Blocks until the eventfd has counted `total` signals since the start.
uint64_t wait_count(int fd, uint64_t total)
{
    uint64_t seen = 0;
    while (seen < total) {
        struct pollfd p = {fd, POLLIN, 0};
        poll(&p, 1, -1);
        uint64_t value = 0;
        if (read(fd, &value, sizeof value) == static_cast<ssize_t>(sizeof value))
            seen += value;
    }
    return seen;
}

int next_event(fpga_event_subscr* subscr)
{
    int event = -1;
    EXPECT_EQ(fpga_event_wait(subscr, &event, -1), 1);
    return event;
}

class FpgaEvent : public tumbeltest::BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        kv_devops_install(KV_DEVCLASS_UIO_IRQ, board().interrupts().ops());
        ASSERT_EQ(fpga_event_init(), 0);
    }
    void TearDown() override
    {
        fpga_event_exit();
        kv_devops_install(KV_DEVCLASS_UIO_IRQ, nullptr);
        BoardTest::TearDown();
    }
    tumbel_sim::Interrupts& irq() { return board().interrupts(); }
};

TEST_F(FpgaEvent, DeliversToEverySubscriberInListOrderThroughBothKinds)
{
    fpga_event_subscr* zoom = fpga_event_create_subscr(FPGA_EVENT_DZOOM_END);
    fpga_event_subscr* pan = fpga_event_create_subscr(FPGA_EVENT_DPAN_END);
    fpga_event_subscr* signalled = fpga_event_create_subscr(FPGA_EVENT_DZOOM_END);
    ASSERT_TRUE(zoom && pan && signalled);
    using Rec = tumbel_sim::Interrupts::EnableRecord;
    EXPECT_EQ(irq().enable_writes(), (std::vector<Rec>{{1, zoom_end, 0}, {1, pan_end, 0}, {1, zoom_end, 0}}));
    EXPECT_EQ(fpga_event_is_int_enabled(FPGA_EVENT_DZOOM_END), 1);
    EXPECT_EQ(fpga_event_is_int_enabled(FPGA_EVENT_DTILT_END), 0);

    int efd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    fpga_event_set_fd(signalled, efd);
    EXPECT_EQ(fpga_event_get_fd(signalled), efd);
    // The two queue subscribers share one queue here, so that the queue
    // shows the order in which the task served them.
    KVOS_ptrq* own = pan->queue;
    pan->queue = zoom->queue;

    unsigned zooms = fpga_event_get_event_count(FPGA_EVENT_DZOOM_END);
    unsigned pans = fpga_event_get_event_count(FPGA_EVENT_DPAN_END);
    ASSERT_TRUE(irq().raise(zoom_end | pan_end));
    ASSERT_TRUE(irq().raise(zoom_end));
    wait_count(efd, 2);
    EXPECT_EQ(next_event(zoom), FPGA_EVENT_DZOOM_END);
    EXPECT_EQ(next_event(zoom), FPGA_EVENT_DPAN_END);
    EXPECT_EQ(next_event(zoom), FPGA_EVENT_DZOOM_END);
    int event = -1;
    EXPECT_EQ(fpga_event_wait(zoom, &event, 0), 1);
    EXPECT_EQ(event, FPGA_EVENT_TIMEOUT);
    EXPECT_EQ(fpga_event_wait(signalled, &event, 0), 1); // the eventfd got it, the queue did not
    EXPECT_EQ(event, FPGA_EVENT_TIMEOUT);
    EXPECT_EQ(fpga_event_get_event_count(FPGA_EVENT_DZOOM_END), zooms + 2);
    EXPECT_EQ(fpga_event_get_event_count(FPGA_EVENT_DPAN_END), pans + 1);

    pan->queue = own;
    fpga_event_set_fd(signalled, -1);
    close(efd);
    fpga_event_delete_subscr(signalled);
    fpga_event_delete_subscr(pan);
    fpga_event_delete_subscr(zoom);
    EXPECT_EQ(fpga_event_is_int_enabled(FPGA_EVENT_DZOOM_END), 0);
}

TEST_F(FpgaEvent, UnsubscribingDuringDeliveryIsSafe)
{
    fpga_event_subscr* vsyncs = fpga_event_create_subscr(FPGA_EVENT_VSYNC);
    fpga_event_subscr* first = fpga_event_create_subscr(FPGA_EVENT_DPAN_END);
    fpga_event_subscr* second = fpga_event_create_subscr(FPGA_EVENT_DPAN_END);
    int efd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    fpga_event_set_fd(vsyncs, efd);

    // A subscriber that, woken by its own event, drops another subscription
    // while the task goes on delivering.
    std::thread subscriber([&] {
        EXPECT_EQ(next_event(first), FPGA_EVENT_DPAN_END);
        fpga_event_delete_subscr(second);
    });
    ASSERT_TRUE(irq().raise(pan_end));
    for (int i = 0; i < 50; ++i)
        irq().raise(vsync);
    subscriber.join();
    wait_count(efd, 50);

    // Deleting one subscription of an event disables it for the other too.
    EXPECT_EQ(fpga_event_is_int_enabled(FPGA_EVENT_DPAN_END), 0);
    EXPECT_FALSE(irq().raise(pan_end));
    fpga_event_set_fd(vsyncs, -1);
    close(efd);
    fpga_event_delete_subscr(first);
    fpga_event_delete_subscr(vsyncs);
}

TEST_F(FpgaEvent, ClearedDescriptorIsNeverWrittenAgain)
{
    fpga_event_subscr* subscr = fpga_event_create_subscr(FPGA_EVENT_FRONT_END);
    int efd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    fpga_event_set_fd(subscr, efd);
    irq().raise(0x800);
    wait_count(efd, 1);
    // The closing order: clear the subscription's descriptor, then close.
    fpga_event_set_fd(subscr, -1);
    close(efd);
    int pipe_fds[2];
    ASSERT_EQ(pipe2(pipe_fds, O_NONBLOCK | O_CLOEXEC), 0); // likely reuses the number
    irq().raise(0x800);
    EXPECT_EQ(next_event(subscr), FPGA_EVENT_FRONT_END);
    char byte;
    EXPECT_EQ(read(pipe_fds[0], &byte, 1), -1);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    fpga_event_delete_subscr(subscr);
}

TEST_F(FpgaEvent, GapsInTheSequenceAreLoggedOnce)
{
    fpga_event_subscr* subscr = fpga_event_create_subscr(FPGA_EVENT_VSYNC);
    evlog::Capture log;
    irq().inject(5, vsync, 0);
    irq().inject(6, vsync, 0);
    irq().inject(8, vsync, 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(next_event(subscr), FPGA_EVENT_VSYNC);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"fpga_event_task:Missed event! (was 8, expected 7)\n"});
    fpga_event_delete_subscr(subscr);
}

// The drop-log budget is per process; this is the one test that drops.
TEST_F(FpgaEvent, FullQueueDropsAndLogsAFewTimes)
{
    fpga_event_subscr* slow = fpga_event_create_subscr(FPGA_EVENT_PLL_FAILURE);
    fpga_event_subscr* watch = fpga_event_create_subscr(FPGA_EVENT_PLL_FAILURE);
    int efd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    fpga_event_set_fd(watch, efd);
    EXPECT_EQ(irq().falling_enabled(), 0x600u);
    evlog::Capture log;
    for (int i = 0; i < 25; ++i)
        ASSERT_TRUE(irq().raise(0, 0x200));
    wait_count(efd, 25);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(next_event(slow), FPGA_EVENT_PLL_FAILURE);
    int event = -1;
    EXPECT_EQ(fpga_event_wait(slow, &event, 0), 1);
    EXPECT_EQ(event, FPGA_EVENT_TIMEOUT);
    std::vector<std::string> expected(15, "fpga_event: Failed to post interrupt data, event=7\n");
    expected.push_back("fpga_event: log limit exceeded, stop logging interrupt post failure\n");
    EXPECT_EQ(log.lines(), expected);
    fpga_event_set_fd(watch, -1);
    close(efd);
    fpga_event_delete_subscr(watch);
    fpga_event_delete_subscr(slow);
}

TEST_F(FpgaEvent, UserEventsAndNames)
{
    fpga_event_subscr* subscr = fpga_event_create_subscr(FPGA_EVENT_DTILT_END);
    fpga_event_send_user_event(subscr);
    fpga_event_send_event(subscr, FPGA_EVENT_DZOOM_END);
    EXPECT_EQ(next_event(subscr), FPGA_EVENT_USER);
    EXPECT_EQ(next_event(subscr), FPGA_EVENT_DZOOM_END);
    fpga_event_send_user_event(nullptr);
    evlog::Capture log;
    fpga_event_set_fd(nullptr, 3);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"fpga_event: subscr is NULL\n"});
    EXPECT_EQ(fpga_event_get_fd(nullptr), -1);
    fpga_event_delete_subscr(subscr);
    fpga_event_delete_subscr(nullptr);

    for (int event : {-1, 8, 1000})
        EXPECT_EQ(fpga_event_get_event_count(event), 0u) << event;
    EXPECT_STREQ(fpga_event_get_event_as_str(9), "Unknown");
    EXPECT_STREQ(fpga_event_get_event_as_str(-1), "Unknown");
    EXPECT_STREQ(fpga_event_get_event_as_str(FPGA_EVENT_PLL_FAILURE), "FPGA_EVENT_PLL_FAILURE");
}

TEST_F(FpgaEvent, ExitDisablesEverythingAndClosesTheDevice)
{
    fpga_event_subscr* subscr = fpga_event_create_subscr(FPGA_EVENT_VSYNC);
    fpga_event_exit();
    EXPECT_FALSE(irq().device_open());
    using Rec = tumbel_sim::Interrupts::EnableRecord;
    EXPECT_EQ(irq().enable_writes().back(), (Rec{0, 0, 0}));
    fpga_event_delete_subscr(subscr); // still allowed after the task ended
}

TEST_F(FpgaEvent, ReadFailureEndsTheTask)
{
    evlog::Capture log;
    irq().fail_next_read();
    while (irq().device_open())
        std::this_thread::yield();
    fpga_event_exit(); // the confirmation is already there
    EXPECT_TRUE(log.contains("fpga_event_task: Error, read failed, terminating..\n")) << log.text();
}

using FpgaEventDeathTest = FpgaEvent;

TEST_F(FpgaEventDeathTest, SubscribingToASoftwareEventIsAProgrammingError)
{
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_DEATH(
        {
            eventlog_set_sink(EVENTLOG_SINK_STDERR);
            fpga_event_create_subscr(FPGA_EVENT_USER);
        },
        "event >= FPGA_EVENT_VSYNC");
}

} // namespace
