#include "eventlog/eventlog.h"

#include <cassert>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

// A program's printf output waits in stdio's buffer when standard output is
// a pipe or a file; the standard-output sink must keep its place among it.
TEST(EventLog, NoLineOfAMessageGrowsPastFourKilobytes)
{
    const std::string huge(100000, 'x');
    const std::string fits(4094, 'y');
    evlog::Capture capture;
    jn::eventlog("name {}\n", huge);
    eventlog("%s\n%s\n", fits.c_str(), huge.c_str());
    eventlogwrite(huge.data(), static_cast<int>(huge.size()));
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "name " + std::string(4091 - 5, 'x') + "...\n");
    // Lines that fit keep their place and text; only the long one is cut.
    EXPECT_EQ(lines[1], fits + "\n" + std::string(4091, 'x') + "...\n");
    EXPECT_EQ(lines[2], std::string(4092, 'x') + "...");
}

TEST(EventLog, StandardOutputSinkKeepsItsOrderWithPrintfInAPipe)
{
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        // What stdio does by itself for a pipe, whatever the test's own
        // standard output is.
        std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
        eventlog_set_sink(EVENTLOG_SINK_STDOUT);
        std::printf("one\n");
        eventlog("two %d\n", 2);
        std::printf("three ");
        eventlogputs("four");
        std::printf("five\n");
        eventlogwrite("six\n", 4);
        std::printf("seven\n");
        std::fflush(stdout);
        _exit(0);
    }
    close(out[1]);
    std::string text;
    char buf[256];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(text, "one\ntwo 2\nthree four\nfive\nsix\nseven\n");
}

// Threads log at once to a stream sink that a pipe reads, as the camera's
// log on a PC: each message is one write, so no line runs into another's.
TEST(EventLog, ThreadsLoggingToStandardErrorKeepTheirLinesWhole)
{
    constexpr int threads = 4, lines = 2000;
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(err[1], STDERR_FILENO);
        close(err[0]);
        close(err[1]);
        eventlog_set_sink(EVENTLOG_SINK_STDERR);
        std::vector<std::thread> writers;
        for (int t = 0; t < threads; ++t)
            writers.emplace_back([t] {
                // Module lines come without a line end of their own.
                for (int i = 0; i < lines; ++i)
                    eventlog("thread %d line %d", t, i);
            });
        for (auto& writer : writers)
            writer.join();
        _exit(0);
    }
    close(err[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<size_t>(n));
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(status, 0);
    int whole = 0;
    std::string broken;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        int t = -1, i = -1, used = 0;
        if (std::sscanf(line.c_str(), "thread %d line %d%n", &t, &i, &used) == 2 &&
            static_cast<size_t>(used) == line.size())
            ++whole;
        else if (broken.empty())
            broken = line;
    }
    EXPECT_EQ(whole, threads * lines) << "a broken line: '" << broken << "'";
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
