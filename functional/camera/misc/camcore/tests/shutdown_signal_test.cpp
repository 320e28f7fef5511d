#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include <gtest/gtest.h>

#include "camcore/startup.h"
#include "hwmon_sysfs/boot_progress.h"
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

} // namespace
