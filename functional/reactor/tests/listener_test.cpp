/*
 * Checks the Listener against real kernel descriptors: eventfds, socket pairs, a pipe, and UDP and
 * TCP sockets on loopback. A typical test registers a descriptor, enables callbacks that append to
 * a trace, makes the descriptor ready, and compares both the number poll() returns and the trace.
 * The two can differ, because poll() counts the events reported and not the callbacks run.
 * Descriptors are removed from the Listener before they are closed, as its contract asks. The last
 * two tests cover the fatal error messages and the epoll mask on its own.
 */
#include "reactor/Listener.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "eventlog/eventlog.h"
#include "fd_helpers.h"

namespace {

// Polls without waiting; what is pending on loopback and eventfds is
// reported at once.
constexpr int now = 0;

// The Listener's default is to wait forever, so the tests pass a timeout to each poll(); with
// `now`, a missing event shows as a count of 0 and not as a hang.
class ListenerTest : public testing::Test {
protected:
    socklib::Listener listener{-1};
    std::vector<std::string> trace;
};

TEST_F(ListenerTest, CallbacksAreOneShotAndRearmFromTheHandler)
{
    EventFd e;
    listener.register_descriptor(e.fd);
    e.signal();
    EXPECT_EQ(listener.poll(now), 0); // registered but never enabled

    listener.enable_in(e.fd, [&](int fd) {
        EXPECT_EQ(fd, e.fd);
        trace.push_back("in");
    });
    EXPECT_EQ(listener.poll(now), 1);
    EXPECT_EQ(listener.poll(now), 0); // still readable, but disarmed
    EXPECT_EQ(trace.size(), 1u);

    int calls = 0;
    // Held in a named std::function so that the callback can enable itself again. Nothing reads
    // the eventfd, so it stays readable: calls 1 and 2 re-arm, call 3 does not, and the fourth
    // poll returns 0 and ends the loop.
    std::function<void(int)> again = [&](int) {
        if (++calls < 3)
            listener.enable_in(e.fd, again);
    };
    listener.enable_in(e.fd, again);
    while (listener.poll(now) > 0) {
    }
    EXPECT_EQ(calls, 3);
    listener.remove(e.fd);
}

TEST_F(ListenerTest, OneBatchCarriesSeveralDescriptors)
{
    EventFd a, b, c;
    for (EventFd* e : {&a, &b, &c}) {
        listener.register_descriptor(e->fd);
        // `e` is captured by value because the loop variable is gone by the time the callback
        // runs.
        listener.enable_in(e->fd, [&, e](int) { trace.push_back(std::to_string(e->fd)); });
        e->signal();
    }
    EXPECT_EQ(listener.poll(now), 3);
    EXPECT_EQ(trace.size(), 3u);
    for (EventFd* e : {&a, &b, &c})
        listener.remove(e->fd);
}

TEST_F(ListenerTest, RemovalInsideAHandlerSkipsTheLaterReport)
{
    EventFd a, b;
    std::vector<int> called;
    for (auto [self, other] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
        listener.register_descriptor(self->fd);
        // The init-capture is needed because a structured binding cannot be captured by name in
        // C++17.
        listener.enable_in(self->fd, [&, other = other](int fd) {
            called.push_back(fd);
            listener.remove(other->fd);
        });
        self->signal();
    }
    // Both events count, although the second finds no callback left to run.
    EXPECT_EQ(listener.poll(now), 2);
    // Whichever came first removed the other, whose report was skipped.
    ASSERT_EQ(called.size(), 1u);
    // Only the descriptor whose callback ran is still registered. Removing the other one a second
    // time would end the program.
    listener.remove(called[0]);
}

// Arming made inside a callback reaches the kernel before the next wait, as
// the last call left it.
TEST_F(ListenerTest, ArmingInsideACallbackTakesTheLastWord)
{
    EventFd a, b;
    listener.register_descriptor(a.fd);
    listener.register_descriptor(b.fd);
    a.signal();
    b.signal();
    listener.enable_in(a.fd, [&](int) {
        trace.push_back("a");
        // Enabling and then disabling b comes to no change, so b stays disarmed although it is
        // readable throughout. Only a's new callback is in force at the next wait.
        listener.enable_in(b.fd, [&](int) { trace.push_back("b"); });
        listener.disable_in(b.fd);
        listener.enable_in(a.fd, [&](int) { trace.push_back("a again"); });
    });
    EXPECT_EQ(listener.poll(now), 1);
    EXPECT_EQ(listener.poll(now), 1);
    EXPECT_EQ(listener.poll(now), 0);
    EXPECT_EQ(trace, (std::vector<std::string>{"a", "a again"}));
    listener.remove(a.fd);
    listener.remove(b.fd);
}

// A descriptor armed, removed and closed inside one callback is left alone
// afterwards (its arming would otherwise hit a closed descriptor).
TEST_F(ListenerTest, ArmedThenRemovedInsideACallbackIsNotArmedLater)
{
    EventFd a;
    listener.register_descriptor(a.fd);
    a.signal();
    listener.enable_in(a.fd, [&](int) {
        // The initial count of 1 makes this descriptor readable from the start, so any arming that
        // survived its removal would be reported.
        const int c = eventfd(1, EFD_NONBLOCK);
        listener.register_descriptor(c);
        listener.enable_in(c, [&](int) { trace.push_back("closed one"); });
        listener.enable_out(c, [&](int) { trace.push_back("closed one"); });
        listener.remove(c);
        close(c);
    });
    EXPECT_EQ(listener.poll(now), 1);
    // This wait is where arming left over from the callback would be applied. An epoll_ctl on the
    // closed descriptor would fail, and the Listener treats that as fatal.
    EXPECT_EQ(listener.poll(now), 0);
    EXPECT_TRUE(trace.empty());
    listener.remove(a.fd);
}

TEST_F(ListenerTest, OutputIsDispatchedBeforeInputAndTheOtherSideIsRearmed)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv), 0);
    listener.register_descriptor(sv[0]);
    listener.enable_in(sv[0], [&](int) { trace.push_back("in"); });
    listener.enable_out(sv[0], [&](int) { trace.push_back("out"); });
    ASSERT_EQ(write(sv[1], "x", 1), 1);
    // One descriptor gives one event, even though it is ready both ways and two callbacks run.
    EXPECT_EQ(listener.poll(now), 1);
    EXPECT_EQ(trace, (std::vector<std::string>{"out", "in"}));

    // Output alone: input is re-armed and reported on the next poll.
    trace.clear();
    listener.enable_in(sv[0], [&](int) { trace.push_back("in"); });
    listener.enable_out(sv[0], [&](int) { trace.push_back("out"); });
    char c;
    // Neither callback reads, so the byte from the first round is still there. Taking it out
    // leaves the socket writable but not readable.
    ASSERT_EQ(read(sv[0], &c, 1), 1);
    EXPECT_EQ(listener.poll(now), 1);
    EXPECT_EQ(trace, std::vector<std::string>{"out"});
    ASSERT_EQ(write(sv[1], "y", 1), 1);
    // Input was not enabled again by the test: the callback kept from the previous round fires
    // once "y" arrives, and its entry joins the "out" already in the trace.
    EXPECT_EQ(listener.poll(now), 1);
    EXPECT_EQ(trace, (std::vector<std::string>{"out", "in"}));

    // An empty input callback arms for output only.
    trace.clear();
    listener.enable_in(sv[0], nullptr);
    listener.enable_out(sv[0], [&](int) { trace.push_back("out"); });
    EXPECT_EQ(listener.poll(now), 1);
    EXPECT_EQ(trace, std::vector<std::string>{"out"});
    // The output callback was already taken by the dispatch, so this also shows that disabling an
    // absent callback is accepted.
    listener.disable_out(sv[0]);
    EXPECT_EQ(listener.poll(now), 0);

    listener.remove(sv[0]);
    close(sv[0]);
    close(sv[1]);
}

// Both callbacks of one report are taken one at a time: the output
// callback, which runs first, may replace or drop the input callback of the
// same descriptor, and the input callback that runs is the one it left.
TEST_F(ListenerTest, OutputCallbackDecidesTheInputCallbackOfTheSameReport)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv), 0);
    listener.register_descriptor(sv[0]);
    ASSERT_EQ(write(sv[1], "x", 1), 1);

    listener.enable_in(sv[0], [&](int) { trace.push_back("old in"); });
    listener.enable_out(sv[0], [&](int) {
        trace.push_back("out");
        // Replaces the input callback between the two dispatches of one report; "old in" must
        // never run.
        listener.enable_in(sv[0], [&](int) { trace.push_back("new in"); });
    });
    EXPECT_EQ(listener.poll(now), 1);
    EXPECT_EQ(trace, (std::vector<std::string>{"out", "new in"}));

    trace.clear();
    listener.enable_in(sv[0], [&](int) { trace.push_back("in"); });
    listener.enable_out(sv[0], [&](int) {
        trace.push_back("out");
        listener.disable_in(sv[0]);
    });
    EXPECT_EQ(listener.poll(now), 1);
    EXPECT_EQ(trace, std::vector<std::string>{"out"});
    // The byte is still unread and the socket still writable, so 0 shows that neither side is
    // armed.
    EXPECT_EQ(listener.poll(now), 0);

    listener.remove(sv[0]);
    close(sv[0]);
    close(sv[1]);
}

TEST_F(ListenerTest, HangUpDispatchesInput)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    // With the only write end closed and nothing written, the pipe reports EPOLLHUP without
    // EPOLLIN. Epoll reports a hang-up whether or not it was asked for.
    close(p[1]);
    listener.register_descriptor(p[0]);
    listener.enable_in(p[0], [&](int) { trace.push_back("hup"); });
    EXPECT_EQ(listener.poll(now), 1);
    EXPECT_EQ(trace, std::vector<std::string>{"hup"});
    listener.remove(p[0]);
    close(p[0]);
}

TEST_F(ListenerTest, ErrorAloneReachesTheInputCallback)
{
    // A connected UDP socket whose datagram is refused holds a pending
    // error, reported as EPOLLERR alone while only input is armed.
    int closed = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, and getsockname() tells which. Closing the socket
    // then leaves a port where nobody listens, so the datagram sent there is refused.
    ASSERT_EQ(bind(closed, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    getsockname(closed, reinterpret_cast<sockaddr*>(&addr), &len);
    close(closed);

    int s = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(send(s, "x", 1, 0), 1);
    listener.register_descriptor(s);
    int error = 0;
    listener.enable_in(s, [&](int fd) {
        socklen_t n = sizeof error;
        // Reading SO_ERROR also clears the pending error.
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &n);
    });
    EXPECT_EQ(listener.poll(5000), 1);
    EXPECT_EQ(error, ECONNREFUSED);
    listener.remove(s);
    close(s);
}

// A TCP connection whose peer sent one urgent byte reports EPOLLPRI alone.
struct UrgentConnection {
    // Everything runs on one thread: the listen backlog lets connect() complete before accept() is
    // called. The listening socket can be closed afterwards because the accepted connection does
    // not depend on it. The urgent byte is kept out of the normal stream, so the receiver has no
    // ordinary input to report.
    UrgentConnection()
    {
        int server = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len);
        listen(server, 1);
        client = socket(AF_INET, SOCK_STREAM, 0);
        connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        receiver = accept(server, nullptr, nullptr);
        close(server);
        send(client, "!", 1, MSG_OOB);
    }
    ~UrgentConnection()
    {
        close(client);
        close(receiver);
    }
    int client, receiver;
};

TEST_F(ListenerTest, PriorityAloneNeedsEnableEpollPRI)
{
    UrgentConnection conn;
    listener.register_descriptor(conn.receiver);
    listener.enable_in(conn.receiver, [&](int) { trace.push_back("pri"); });
    // The event is counted and the one-shot report disarms the descriptor, but no callback is
    // dispatched for it.
    EXPECT_EQ(listener.poll(5000), 1);
    EXPECT_TRUE(trace.empty());
    EXPECT_EQ(listener.poll(now), 0); // disarmed, callback kept
    listener.remove(conn.receiver);

    // A second Listener is needed because enableEpollPRI() must come before polling starts, and
    // the first has already polled. The urgent byte has not been read, so the same connection
    // still reports it here.
    socklib::Listener v4l2_style(-1);
    v4l2_style.enableEpollPRI();
    v4l2_style.register_descriptor(conn.receiver);
    v4l2_style.enable_in(conn.receiver, [&](int) { trace.push_back("pri"); });
    EXPECT_EQ(v4l2_style.poll(5000), 1);
    EXPECT_EQ(trace, std::vector<std::string>{"pri"});
    v4l2_style.remove(conn.receiver);
}

TEST_F(ListenerTest, ThrowingCallbackEndsThePollAndIsDropped)
{
    EventFd a;
    listener.register_descriptor(a.fd);
    listener.enable_in(a.fd, [](int) { throw std::runtime_error("install failed"); });
    a.signal();
    // The callback is taken out before it runs, so the exception leaves the descriptor readable
    // but disarmed, and the next poll returns 0. Enabling it again works as usual.
    EXPECT_THROW(listener.poll(now), std::runtime_error);
    EXPECT_EQ(listener.poll(now), 0);
    listener.enable_in(a.fd, [&](int) { trace.push_back("fresh"); });
    EXPECT_EQ(listener.poll(now), 1);
    EXPECT_EQ(trace, std::vector<std::string>{"fresh"});
    listener.remove(a.fd);
}

TEST_F(ListenerTest, SignalDuringTheWaitDoesNotEndIt)
{
    struct sigaction sa {};
    // The handler does nothing but must exist, since the default action of SIGUSR2 ends the
    // process.
    sa.sa_handler = [](int) {};
    sigaction(SIGUSR2, &sa, nullptr); // no SA_RESTART: epoll_wait sees EINTR
    EventFd e;
    listener.register_descriptor(e.fd);
    listener.enable_in(e.fd, [&](int) { trace.push_back("woken"); });
    pthread_t poller = pthread_self();
    std::thread other([&] {
        // Aimed at the polling thread, because a signal sent to the whole process could be handled
        // by another one. The eventfd is written only afterwards, so a count of 1 has to come from
        // it and not from the interruption.
        pthread_kill(poller, SIGUSR2);
        e.signal();
    });
    EXPECT_EQ(listener.poll(-1), 1);
    other.join();
    EXPECT_EQ(trace, std::vector<std::string>{"woken"});
    listener.remove(e.fd);
}

TEST(ListenerDeathTest, KernelRefusalsAreFatalWithTheirMessages)
{
    // EXPECT_DEATH matches what the dying process writes to stderr, so the log has to go there.
    // Each statement runs in a child process, which leaves this Listener unchanged for the next
    // one. The expected texts are regular expressions, hence the escaped parentheses.
    eventlog_set_sink(EVENTLOG_SINK_STDERR);
    socklib::Listener listener(-1);
    EventFd e;
    EXPECT_DEATH(listener.enable_in(e.fd, [](int) {}),
                 "void socklib::Listener::epoll_modify\\(int, int\\): failed to modify socket epoll "
                 "operation: No such file or directory");
    EXPECT_DEATH(listener.remove(e.fd), "void socklib::Listener::epoll_remove\\(int\\): failed to remove "
                                        "socket descriptor from epoll set");
    EXPECT_DEATH(listener.register_descriptor(-1), "void socklib::Listener::epoll_register\\(int\\): "
                                                   "failed to add socket descriptor to epoll set");
}

TEST(ListenerMask, ArmedMaskFollowsTheCallbacksPresent)
{
    // Either callback brings 0x40000000; input adds 3 and output adds 4, so both together give
    // 0x40000007. Clearing one takes away only its own part, and with no callback the mask is 0.
    socklib::Listener::SocketFuncs funcs;
    EXPECT_EQ(funcs.epoll_op(), 0u);
    funcs.in = [](int) {};
    EXPECT_EQ(funcs.epoll_op(), 0x40000003u);
    funcs.out = [](int) {};
    EXPECT_EQ(funcs.epoll_op(), 0x40000007u);
    funcs.in = nullptr;
    EXPECT_EQ(funcs.epoll_op(), 0x40000004u);
}

} // namespace
