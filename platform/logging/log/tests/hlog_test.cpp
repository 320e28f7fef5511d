/*
 * Checks where the hlog functions send their lines: debug to the asynchronous channel of the
 * session that enabled it last, info to the system log, errors to the event log. The fixture opens
 * sessions on capture channels, and the local vsyslog collects system log lines in syslog_lines.
 * Each test starts with that list empty and ends with debug disabled, because both outlast a
 * single test.
 */
#include "logging/hlog.h"

#include <gtest/gtest.h>
#include <syslog.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "capture_channel.h"
#include "comcore/com.h"
#include "eventlog/capture.h"
#include "eventlog/eventlog.h"

namespace {

struct SyslogLine {
    int priority;
    std::string text;
};
std::vector<SyslogLine> syslog_lines;

} // namespace

// Stands in for the C library's system log in this test program, so that
// the lines and their priority can be checked without touching the host's log.
extern "C" void vsyslog(int priority, const char* format, va_list args)
{
    char buf[1024];
    vsnprintf(buf, sizeof buf, format, args);
    syslog_lines.push_back({priority, buf});
}

namespace {

class HlogTest : public testing::Test {
protected:
    static void SetUpTestSuite() { com_init(); }
    static void TearDownTestSuite() { com_finalize(); }
    void SetUp() override { syslog_lines.clear(); }
    void TearDown() override { hlog_debug_disable(); }

    // Debug lines come from other threads, so they belong on the session's
    // asynchronous channel; its command channel is the peer's socket,
    // written by the session's own task only.
    com_session* open(CaptureChannel& channel)
    {
        com_open_args args = {};
        args.co = &command_channel.co;
        args.async_co = &channel.co;
        return com_open(&args);
    }

    // Shared by a test's sessions, so one check for empty text shows that no debug line reached a
    // command channel.
    CaptureChannel command_channel;
};

TEST_F(HlogTest, DebugGoesNowhereUntilASessionEnablesIt)
{
    EXPECT_FALSE(hlog_is_debug_enabled());
    EXPECT_EQ(hlog_debug("x %d", 1), 0);

    CaptureChannel a, b;
    com_session* sa = open(a);
    com_session* sb = open(b);
    hlog_debug_enable(sa);
    EXPECT_TRUE(hlog_is_debug_enabled());
    hlog_debug("focus %d\n", 7);
    hlog_debug_enable(sb); // takes over
    hlog_debug("moved\n");
    EXPECT_EQ(a.text, "focus 7\n");
    EXPECT_EQ(b.text, "moved\n");
    hlog_debug_disable();
    hlog_debug("dropped\n");
    EXPECT_EQ(b.text, "moved\n");
    EXPECT_EQ(command_channel.text, "");
    com_close(sa);
    com_close(sb);
}

TEST_F(HlogTest, ASessionWithoutAnAsynchronousChannelGetsNoDebugLines)
{
    com_open_args args = {};
    args.co = &command_channel.co;
    com_session* session = com_open(&args);
    // Enabling has no effect here rather than falling back to the command channel.
    hlog_debug_enable(session);
    EXPECT_FALSE(hlog_is_debug_enabled());
    EXPECT_EQ(hlog_debug("line\n"), 0);
    EXPECT_EQ(command_channel.text, "");
    com_close(session);
}

TEST_F(HlogTest, ClosingTheEnablingSessionTurnsDebugOff)
{
    CaptureChannel a;
    com_session* sa = open(a);
    hlog_debug_enable(sa);
    // Enabling the same session twice must not take two closes to turn debug off.
    hlog_debug_enable(sa);
    com_close(sa);
    EXPECT_FALSE(hlog_is_debug_enabled());
    EXPECT_EQ(hlog_debug("after close\n"), 0);
}

// Counts lines in an atomic, because print runs on the writer thread while the test thread reads
// the count.
struct CountingChannel {
    static int print(console_output* c, const char*, va_list)
    {
        ++reinterpret_cast<CountingChannel*>(c->context)->lines;
        return 0;
    }
    std::atomic<int> lines{0};
    console_output co{print, nullptr, nullptr, reinterpret_cast<uintptr_t>(this), 0};
};

TEST_F(HlogTest, SessionClosingWhileAnotherThreadWritesDebugLines)
{
    // Under the address sanitizer a write through a freed session shows up here.
    for (int round = 0; round < 20; ++round) {
        CountingChannel channel;
        com_open_args args = {};
        args.co = &command_channel.co;
        args.async_co = &channel.co;
        com_session* session = com_open(&args);
        hlog_debug_enable(session);
        std::atomic<bool> stop{false};
        std::thread writer([&] {
            while (!stop)
                hlog_debug("line\n");
        });
        // Waits for the first line, so that the close meets a writer that is already running.
        while (channel.lines == 0)
            std::this_thread::yield();
        com_close(session);
        EXPECT_FALSE(hlog_is_debug_enabled());
        stop = true;
        // The thread uses stop by reference, so it has to end before this round's locals are
        // destroyed.
        writer.join();
    }
}

TEST_F(HlogTest, InfoGoesToTheSystemLogAsLocal0Info)
{
    hlog_info("temp %d", 40);
    con_puts(hlog_get_con_info(), "via channel");
    con_write(hlog_get_con_info(), "abcdef", 3);
    // The length 3 limits the write to "abc".
    ASSERT_EQ(syslog_lines.size(), 3u);
    EXPECT_EQ(syslog_lines[0].priority, LOG_LOCAL0 | LOG_INFO);
    // LOG_LOCAL0 is 16 << 3 = 128 and LOG_INFO is 6, which makes 134.
    EXPECT_EQ(syslog_lines[0].priority, 134);
    EXPECT_EQ(syslog_lines[0].text, "temp 40");
    EXPECT_EQ(syslog_lines[1].text, "via channel");
    EXPECT_EQ(syslog_lines[2].text, "abc");
}

TEST_F(HlogTest, ErrorsGoToTheEventLog)
{
    evlog::Capture events;
    hlog_error("bad %s\n", "thing");
    EXPECT_EQ(con_puts(hlog_get_con_error(), "also\n"), 0);
    // The newline stays in the recorded text, and text put on the error channel lands in the same
    // log as hlog_error.
    EXPECT_EQ(events.lines(), (std::vector<std::string>{"bad thing\n", "also\n"}));
}

} // namespace
