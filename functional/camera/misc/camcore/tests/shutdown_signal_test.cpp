#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "camcore/startup.h"
#include "testsupport/sysroot_fixture.h"

namespace {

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
    }
    ~ScratchTrail() { close(fd); }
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

} // namespace
