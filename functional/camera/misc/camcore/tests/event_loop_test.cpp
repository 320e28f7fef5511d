/*
 * Checks how the main event loop ends and how the heartbeat monitor reports a blocked one. The
 * monitor is driven in two ways: by calling its missed-heartbeat handler with a chosen age, and by
 * leaving its listener unpolled until it aborts the process on its own. The loop is driven by one
 * ready descriptor whose handler clears the running flag, throws the installation failure or
 * throws something else.
 */
#include <csignal>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <stdexcept>

#include <gtest/gtest.h>

#include "camcore/EventLoopRun.h"
#include "camcore/SoftwareUpdateManager.h"
#include "reactor/RegisteredDescriptor.h"
#include "recording_logger.h"

namespace {

using namespace std::chrono_literals;

// Errors to standard error, where a death test looks for them.
class ErrorsToStderr : public camcoretest::RecordingLogger {
public:
    void print_error(std::string_view format, fmt::format_args&& args) const override
    {
        fmt::print(stderr, "{}\n", fmt::vformat(format, args));
    }
};

TEST(EventLoop, TheWatchdogWarnsWithTheTimeBlockedBelowElevenSeconds)
{
    struct Case {
        long age;
        const char* line;
    };
    // Ages are in seconds and the warning names one less, so an age of 3 must read "more than 2s".
    const Case cases[] = {
        {3, "W: Main event loop blocked more than 2s"},
        {10, "W: Main event loop blocked more than 9s"},
    };
    socklib::Listener listener(-1);
    camcoretest::RecordingLogger logger;
    // Its own checks never come within the test.
    camcore::HeartbeatMonitorImpl monitor(listener, logger, 24h);
    for (const Case& c : cases) {
        logger.lines.clear();
        monitor.heartbeat_missed(std::chrono::seconds(c.age));
        EXPECT_EQ(logger.lines, std::vector<std::string>{c.line}) << c.age;
    }
}

TEST(EventLoop, AReactorBlockedForMoreThanTenSecondsEndsTheProgram)
{
    // Watchdog seconds of 5 ms: the reactor, never polled, is blocked for
    // eleven of them within a moment.
    EXPECT_EXIT(
        {
            socklib::Listener listener(-1);
            ErrorsToStderr logger;
            camcore::HeartbeatMonitorImpl monitor(listener, logger, 5ms);
            for (;;)
                pause();
        },
        testing::KilledBySignal(SIGABRT), "Main event loop blocked more than 10 seconds. Aborting.");
}

TEST(EventLoop, EndsOnShutdownAndOnAFailedInstallationOnly)
{
    struct Case {
        const char* name;
        std::function<void(bool& running)> handler;
        bool ends;
    };
    // A failed installation makes the loop return as a shutdown does, although running is still
    // true; another exception must reach the caller.
    const Case cases[] = {
        {"shutdown", [](bool& running) { running = false; }, true},
        {"failed installation", [](bool&) { throw SoftwareInstallFailedException(); }, true},
        {"any other failure", [](bool&) { throw std::runtime_error("broken"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        socklib::Listener listener(-1);
        bool running = true;
        // The eventfd starts with a count of 1, so it is readable before the loop begins and the
        // handler gets its turn. With a count of 0 nothing would wake the loop.
        velka::RegisteredDescriptor event(eventfd(1, EFD_CLOEXEC), listener, [](int fd) { close(fd); });
        event.enable_in([&](int) { c.handler(running); });
        if (c.ends)
            EXPECT_NO_THROW(camcore::run_event_loop(listener, running));
        else
            EXPECT_THROW(camcore::run_event_loop(listener, running), std::runtime_error);
    }
}

} // namespace
