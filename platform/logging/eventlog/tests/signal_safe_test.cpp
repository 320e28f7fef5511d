#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "eventlog/eventlog.h"

namespace {

struct Streams {
    std::string out;
    std::string err;
};

// What a child writes to its standard output and error through the
// signal-safe write with the given sink.
Streams written_with(eventlog_sink sink)
{
    int out[2];
    int err[2];
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        eventlog_set_sink(sink);
        eventlog_signal_safe_write("line one\n", 9);
        eventlog_signal_safe_write("line two", 8);
        _exit(0);
    }
    close(out[1]);
    close(err[1]);
    Streams s;
    char buf[256];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
        s.out.append(buf, static_cast<size_t>(n));
    for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;)
        s.err.append(buf, static_cast<size_t>(n));
    close(out[0]);
    close(err[0]);
    waitpid(pid, nullptr, 0);
    return s;
}

TEST(EventlogSignalSafe, StreamSinksGetWholeLines)
{
    Streams s = written_with(EVENTLOG_SINK_STDOUT);
    EXPECT_EQ(s.out, "line one\nline two\n");
    EXPECT_EQ(s.err, "");
    s = written_with(EVENTLOG_SINK_STDERR);
    EXPECT_EQ(s.err, "line one\nline two\n");
    // A capture cannot be fed from a signal handler; the text is not lost.
    s = written_with(EVENTLOG_SINK_CAPTURE);
    EXPECT_EQ(s.err, "line one\nline two\n");
    // The system log before it is opened: standard error, as for the
    // other early writes.
    s = written_with(EVENTLOG_SINK_SYSLOG);
    EXPECT_EQ(s.err, "line one\nline two\n");
}

} // namespace
