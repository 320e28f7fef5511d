#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "camcore/startup.h"
#include "hwmon_sysfs/boot_progress.h"
#include "testsupport/poll_until.h"
#include "testsupport/sysroot_fixture.h"

// The sanitizer's allocator calls installed hooks on every allocation; the
// declaration is weak so that a build without it still links.
extern "C" __attribute__((weak)) int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                                                   size_t),
                                                                               void (*free_hook)(const volatile void*));

namespace {

// Counts the allocations of the thread that watches, while it watches.
thread_local bool watching = false;
std::atomic<int> allocations{0};

void count_allocation(const volatile void*, size_t)
{
    if (watching)
        ++allocations;
}

void ignore_free(const volatile void*) {}

// The scratch attribute as a pipe, so that every number written shows, in
// order.
struct ScratchTrail {
    ScratchTrail()
    {
        root.write("/etc/hwmon", "HWMON=/sys/class/hwmon/hwmon0\n");
        root.mkdir("/sys/class/hwmon/hwmon0");
        const std::string path = root.path("/sys/class/hwmon/hwmon0/hwmon_scratch1");
        EXPECT_EQ(mkfifo(path.c_str(), 0644), 0);
        fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        // As start-up does before it installs the handlers.
        debug_log_progress_init();
    }
    ~ScratchTrail()
    {
        debug_log_progress_exit();
        close(fd);
    }
    std::string read_all() const
    {
        std::string text;
        char buffer[256];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<size_t>(n));
        return text;
    }
    testsupport::TempSysroot root;
    int fd = -1;
};

TEST(ShutdownSignal, OnlyTheFirstTerminationSignalWakesTheLoopAndLeavesItsTrail)
{
    ScratchTrail trail;
    shutdown_eventfd = eventfd(0, EFD_NONBLOCK);
    termination_handler(SIGTERM);
    termination_handler(SIGINT);
    EXPECT_EQ(trail.read_all(), "100\n101\n102\n");
    eventfd_t count = 0;
    EXPECT_EQ(eventfd_read(shutdown_eventfd, &count), 0);
    EXPECT_EQ(count, 1u);
    close(shutdown_eventfd);
    shutdown_eventfd = -1;

    // Before the descriptor exists the request is only noted.
    signal_shutdown();
    EXPECT_EQ(trail.read_all(), "100\n");
}

TEST(ShutdownSignal, CrashDumpCallbackLeavesItsTwoNumbersAndTheProductNameIsFixed)
{
    ScratchTrail trail;
    crash_handler_cb(nullptr);
    EXPECT_EQ(trail.read_all(), "110\n111\n");
    EXPECT_STREQ(productTxtBasicGet(), "Korvane");
}

// A termination signal may land while the interrupted thread holds the
// allocator's or stdio's lock: the handler's whole path must take neither.
TEST(ShutdownSignal, HandlersWriteTheirTrailWithoutAllocating)
{
    if (!__sanitizer_install_malloc_and_free_hooks)
        GTEST_SKIP() << "needs the sanitizer's allocation hooks";
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(count_allocation, ignore_free) != 0;
    ASSERT_TRUE(installed);
    ScratchTrail trail;
    shutdown_eventfd = eventfd(0, EFD_NONBLOCK);
    allocations = 0;
    watching = true;
    signal_shutdown();
    crash_handler_cb(nullptr);
    watching = false;
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(trail.read_all(), "100\n101\n102\n110\n111\n");
    close(shutdown_eventfd);
    shutdown_eventfd = -1;
}

// The handlers act on the first termination signal of a process only, so
// each of these runs in a process of its own, started afresh. `check` tells
// what went wrong, or nothing.
void in_fresh_process(const std::function<std::string()>& check)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string fault = check();
            std::fputs(fault.c_str(), stderr);
            std::fflush(stderr);
            std::_Exit(fault.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// The signal lands anywhere: the code it interrupts finds errno as it left
// it, also when the handler's own writes fail.
TEST(ShutdownSignalDeathTest, TheInterruptedCodeFindsErrnoAsItLeftIt)
{
    in_fresh_process([] {
        testsupport::TempSysroot root;
        root.write("/etc/hwmon", "HWMON=/sys/class/hwmon/hwmon0\n");
        // No progress number can be written there.
        root.mkdir("/sys/class/hwmon/hwmon0/hwmon_scratch1");
        debug_log_progress_init();
        shutdown_eventfd = eventfd(0, EFD_NONBLOCK);
        errno = ETIMEDOUT;
        termination_handler(SIGTERM);
        const int seen = errno;
        eventfd_t count = 0;
        eventfd_read(shutdown_eventfd, &count);
        debug_log_progress_exit();
        if (seen != ETIMEDOUT)
            return "errno " + std::to_string(seen) + " after the handler\n";
        return std::string(count == 1 ? "" : "the loop was not woken\n");
    });
}

// A handler on another thread that is still waking the loop keeps the
// shutdown descriptor: the teardown closes it only once the handler is done,
// so that no other file can get its number while the handler writes to it.
TEST(ShutdownSignalDeathTest, TeardownLeavesTheDescriptorToAHandlerStillWritingToIt)
{
    in_fresh_process([] {
        ScratchTrail trail;
        shutdown_eventfd = eventfd(0, 0);
        // A full counter: the handler's wake-up waits until the loop reads.
        eventfd_write(shutdown_eventfd, 0xfffffffffffffffe);
        const int loop_side = dup(shutdown_eventfd);
        std::thread handler([] { termination_handler(SIGTERM); });
        std::string written;
        // 101 comes just before the wake-up.
        const bool waking = testsupport::waitUntil([&] { return (written += trail.read_all()) == "100\n101\n"; });
        close_shutdown_eventfd();
        const bool kept = shutdown_eventfd != -1 && fcntl(shutdown_eventfd, F_GETFD) != -1;
        eventfd_t count = 0;
        eventfd_read(loop_side, &count);
        handler.join();
        written += trail.read_all();
        close(loop_side);
        close_shutdown_eventfd();
        std::string fault;
        if (!waking || written != "100\n101\n102\n")
            fault += "trail: " + written;
        if (!kept)
            fault += "closed under the handler\n";
        if (shutdown_eventfd != -1)
            fault += "left open once the handler was done\n";
        return fault;
    });
}

} // namespace
