#include "eventlog/eventlog.h"

#include <cassert>
#include <string>
#include <thread>
#include <unistd.h>

#include "eventlog/capture.h"
#include "eventlog/jn_eventlog.h"
#include <gtest/gtest.h>

namespace {

void vlog(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    veventlog(format, args);
    va_end(args);
}

TEST(EventLog, EveryWriteReachesTheCaptureVerbatim)
{
    evlog::Capture capture;
    eventlog("value %d of %s\n", 7, "x");
    vlog("v%s\n", "formatted");
    eventlogputs("as is %d");
    eventlogwrite("abcdef", 3);
    eventlogwrite("ignored", 0);
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"value 7 of x\n", "vformatted\n", "as is %d", "abc", ""}));
}

TEST(EventLog, FmtMessagesLongerThanTheInlineBufferAreWrittenWhole)
{
    evlog::Capture capture;
    std::string long_text(1500, 'q');
    jn::eventlog("start {} end {}\n", long_text, 42);
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0], "start " + long_text + " end 42\n");
}

TEST(EventLog, CaptureRestoresThePreviousSink)
{
    eventlog_set_sink(EVENTLOG_SINK_STDERR);
    {
        evlog::Capture capture;
        EXPECT_EQ(eventlog_get_sink(), EVENTLOG_SINK_CAPTURE);
    }
    EXPECT_EQ(eventlog_get_sink(), EVENTLOG_SINK_STDERR);
}

TEST(EventLogDeathTest, FailedAssertionLogsOneLineInTheLibcFormatAndAborts)
{
    eventlog_set_sink(EVENTLOG_SINK_STDERR);
    int answer = 41;
    EXPECT_DEATH(assert(answer == 42), "eventlog_test\\.cpp:[0-9]+: [^\n]*TestBody[^\n]*: Assertion `answer == 42' "
                                       "failed\\.\n$");
}

TEST(EventLogDeathTest, FailedAssertionInAnotherThreadIsLoggedToo)
{
    eventlog_set_sink(EVENTLOG_SINK_STDERR);
    EXPECT_DEATH(
        {
            std::thread t([] { assert(1 + 1 == 3); });
            t.join();
        },
        "Assertion `1 \\+ 1 == 3' failed\\.");
}

TEST(EventLogDeathTest, DieWritesTheMessageAndAborts)
{
    eventlog_set_sink(EVENTLOG_SINK_STDERR);
    EXPECT_DEATH(eventlog_die("fatal: %s\n", "no FPGA"), "^fatal: no FPGA\n$");
    EXPECT_DEATH(jn::eventlog_die("fatal {}\n", 3), "^fatal 3\n$");
}

TEST(EventLogDeathTest, BeforeInitTheSyslogSinkFallsBackToStandardErrorExceptForEventlog)
{
    // eventlog() itself always goes to the system log, so only the other
    // calls may show up on standard error.
    EXPECT_EXIT(
        {
            eventlog_set_sink(EVENTLOG_SINK_SYSLOG);
            eventlog("to syslog only\n");
            eventlogputs("puts|");
            eventlogwrite("write-cut", 5);
            vlog("|v%d", 1);
            _exit(0);
        },
        testing::ExitedWithCode(0), "^puts\\|write\\|v1$");
}

} // namespace
