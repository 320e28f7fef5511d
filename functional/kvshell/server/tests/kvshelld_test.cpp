#include "kvshell/kvshelld.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <latch>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "comcore/com.h"
#include "eventlog/capture.h"
#include "eventlog/peer_text.h"
#include "kvshell/kvshelld_tuning.h"
#include "kvshell/peer.h"
#include "kvshell/session.h"
#include "logging/hlog.h"
#include "testsupport/line_kind.h"
#include "testsupport/poll_until.h"
#include "testsupport/sysroot_fixture.h"

namespace {

using namespace std::chrono_literals;
using kvshell::Frame;
using kvshell::Peer;

// openssl passwd -6 -salt fixedsalt secret
constexpr const char* secret_hash =
    "$6$fixedsalt$7AmDuj.e.Vmh2imaMoejkt2h1reZvJYdc8EOamC0hD8MHW.aBz4Gt1yxd9b3EkaCPJSFcK5PWFYnBxS37hDE30";

com_session* session_of(const command_arg* arg)
{
    return static_cast<com_session*>(arg->arg);
}

int echo_command(const command_arg* arg)
{
    for (int i = 1; i < arg->argc; ++i)
        con_out(com_getco(session_of(arg)), "%s%s", i > 1 ? " " : "", arg->argv[i]);
    return 1;
}

int big_command(const command_arg* arg)
{
    const std::string text(static_cast<size_t>(atoi(arg->argv[1])), 'b');
    con_write(com_getco(session_of(arg)), text.data(), static_cast<unsigned>(text.size()));
    return 1;
}

int ask_command(const command_arg* arg)
{
    char line[64];
    const int got = com_gets(session_of(arg), line, sizeof line);
    con_out(com_getco(session_of(arg)), "got %d [%s]", got, got >= 0 ? line : "");
    return 1;
}

int fail_command(const command_arg*)
{
    return -1;
}

// A command that runs until the test lets it end.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool open = false;
};
Gate gate;

int block_command(const command_arg*)
{
    std::unique_lock lock(gate.mutex);
    gate.entered = true;
    gate.changed.notify_all();
    gate.changed.wait(lock, [] { return gate.open; });
    return 1;
}

int admin_command(const command_arg* arg)
{
    const auto* s = static_cast<const kvshell_session*>(com_getSession(session_of(arg)));
    return session_is_authorized(s, KVSHELL_ROLE_ADMIN) ? 1 : -2;
}

// A command whose work writes to the event log, as many commands' do.
int note_command(const command_arg*)
{
    static std::atomic<int> notes{0};
    eventlog("kvs test: the line of command %d\n", ++notes);
    return 1;
}

int debug_command(const command_arg* arg)
{
    hlog_debug_enable(session_of(arg));
    return 1;
}

int test_init(com_session* session)
{
    const std::pair<const char*, int (*)(const command_arg*)> commands[] = {
        {"echo", echo_command},   {"big", big_command},       {"ask", ask_command},
        {"fail", fail_command},   {"admin", admin_command},   {"alpha", echo_command},
        {"block", block_command}, {"debugon", debug_command}, {"note", note_command},
    };
    for (auto [name, fn] : commands) {
        command_def def{fn, nullptr, nullptr, session, 0};
        com_registerCommand(session, name, &def, COM_USER_COMMAND);
    }
    return 1;
}

int free_port()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    close(fd);
    return ntohs(a.sin_port);
}

std::string be32(uint32_t v)
{
    const uint32_t w = htonl(v);
    return std::string(reinterpret_cast<const char*>(&w), 4);
}

std::string le32(uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
    return s;
}

std::string command_payload(std::string_view text, bool more = false)
{
    return std::string(1, more ? '\1' : '\0') + std::string(text);
}

// Bounds a read that would otherwise wait for ever when the camera keeps a
// connection it should have ended; the bound is not what a test checks.
void bound_reads(Peer& peer)
{
    timeval limit{30, 0};
    setsockopt(peer.fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

const std::string disconnect_bytes = be32(0) + be32(KVSHELL_DISCONNECT);

class KvshelldTest : public ::testing::Test {
protected:
    // Changes the server's limits before it starts.
    virtual void tune(kvshell::ServerTuning&) {}

    void SetUp() override
    {
        com_init();
        com_setDefaultInit(test_init);
        saved_tuning = kvshell::server_tuning();
        tune(kvshell::server_tuning());
        start_server();
    }

    void start_server()
    {
        port = free_port();
        kvshelld_options options;
        kvshelldInitOptions(&options);
        snprintf(options.bind_address, sizeof options.bind_address, "127.0.0.1");
        options.port = port;
        server = kvshelldInit(&options);
        ASSERT_NE(server, nullptr);
        // The listener is up once a connection succeeds.
        for (int i = 0; i < 500; ++i) {
            int fd = Peer::connect_tcp("127.0.0.1", port);
            if (fd >= 0) {
                close(fd);
                break;
            }
            usleep(2000);
        }
    }
    void TearDown() override
    {
        if (server)
            kvshelldExit(server);
        hlog_debug_disable();
        kvshell::server_tuning() = saved_tuning;
        com_setDefaultInit(nullptr);
        com_finalize();
    }

    std::unique_ptr<Peer> connect()
    {
        const int fd = Peer::connect_tcp("127.0.0.1", port);
        EXPECT_GE(fd, 0);
        return std::make_unique<Peer>(fd);
    }

    std::unique_ptr<Peer> open(const char* user = "user")
    {
        auto peer = connect();
        EXPECT_TRUE(peer->open(user, 0, handlers));
        return peer;
    }

    // Output of one command and its DONE word.
    std::pair<std::string, int> run(Peer& peer, std::string_view line)
    {
        std::string out;
        kvshell::PeerHandlers h = handlers;
        h.output = [&](std::string_view text) { out += text; };
        const int result = peer.command(line, h);
        return {out, result};
    }

    // Sends the request and waits for the password prompt; false when the
    // connection ended instead.
    static bool to_prompt(Peer& peer)
    {
        bound_reads(peer);
        if (!peer.send(KVSHELL_CONNECT, kvshell::connect_payload("admin", 0, "")))
            return false;
        Frame f;
        while (peer.receive(f))
            if (f.type == KVSHELL_STDIN_REQ)
                return true;
        return false;
    }

    // Every byte that comes until the camera closes.
    static std::string read_to_end(Peer& peer)
    {
        std::string all;
        char chunk[4096];
        ssize_t got;
        while ((got = recv(peer.fd(), chunk, sizeof chunk, 0)) > 0)
            all.append(chunk, static_cast<size_t>(got));
        return all;
    }

    testsupport::TempSysroot root;
    kvshell::ServerTuning saved_tuning;
    int port = 0;
    kvshelld_server* server = nullptr;
    kvshell::PeerHandlers handlers;
};

TEST_F(KvshelldTest, HandshakeAndCommandByteForByte)
{
    auto peer = connect();
    ASSERT_TRUE(peer->send_raw(be32(392) + be32(KVSHELL_CONNECT) + kvshell::connect_payload("user", 0, "tests")));
    std::string expected = be32(0) + be32(KVSHELL_CONFIRM) + be32(0) + be32(KVSHELL_DONE);
    std::string got(expected.size(), '\0');
    ASSERT_EQ(recv(peer->fd(), got.data(), got.size(), MSG_WAITALL), static_cast<ssize_t>(got.size()));
    EXPECT_EQ(got, expected);

    ASSERT_TRUE(peer->send_raw(be32(8) + be32(KVSHELL_COMMAND) + command_payload("echo hi")));
    // "hi", then the console's "\nOK\n", then DONE with the word 0 in the
    // camera's byte order.
    expected = be32(3) + be32(KVSHELL_STDOUT) + std::string("\0hi", 3) + be32(5) + be32(KVSHELL_STDOUT) +
               std::string("\0\nOK\n", 5) + be32(4) + be32(KVSHELL_DONE) + le32(0);
    got.assign(expected.size(), '\0');
    ASSERT_EQ(recv(peer->fd(), got.data(), got.size(), MSG_WAITALL), static_cast<ssize_t>(got.size()));
    EXPECT_EQ(got, expected);

    ASSERT_TRUE(peer->send(KVSHELL_COMMAND, command_payload("fail")));
    expected = be32(8) + be32(KVSHELL_STDOUT) + std::string("\0\nERROR\n", 8) + be32(4) + be32(KVSHELL_DONE) + le32(1);
    got.assign(expected.size(), '\0');
    ASSERT_EQ(recv(peer->fd(), got.data(), got.size(), MSG_WAITALL), static_cast<ssize_t>(got.size()));
    EXPECT_EQ(got, expected);
}

TEST_F(KvshelldTest, SplitAndMergedFrames)
{
    auto peer = open();
    // One frame dripped a byte at a time.
    const std::string frame = kvshell::encode(KVSHELL_COMMAND, command_payload("echo drip"));
    for (char c : frame)
        ASSERT_TRUE(peer->send_raw(std::string(1, c)));
    Frame f;
    std::string out;
    while (peer->receive(f) && f.type != KVSHELL_DONE)
        out += f.payload.substr(1);
    EXPECT_EQ(out, "drip\nOK\n");
    EXPECT_EQ(f.payload, le32(0));

    // Two frames in one write, the second cut across its header.
    const std::string two = kvshell::encode(KVSHELL_COMMAND, command_payload("echo one")) +
                            kvshell::encode(KVSHELL_COMMAND, command_payload("echo two"));
    ASSERT_TRUE(peer->send_raw(two.substr(0, two.size() - 12)));
    ASSERT_TRUE(peer->send_raw(two.substr(two.size() - 12)));
    out.clear();
    int dones = 0;
    while (dones < 2 && peer->receive(f)) {
        if (f.type == KVSHELL_DONE)
            ++dones;
        else
            out += f.payload.substr(1);
    }
    EXPECT_EQ(out, "one\nOK\ntwo\nOK\n");

    // A line in three parts runs once, as one line.
    ASSERT_TRUE(peer->send(KVSHELL_COMMAND, command_payload("ec", true)));
    ASSERT_TRUE(peer->send(KVSHELL_COMMAND, command_payload("ho pa", true)));
    ASSERT_TRUE(peer->send(KVSHELL_COMMAND, command_payload("rts")));
    out.clear();
    while (peer->receive(f) && f.type != KVSHELL_DONE)
        out += f.payload.substr(1);
    EXPECT_EQ(out, "parts\nOK\n");
    EXPECT_EQ(run(*peer, "echo after"), (std::pair<std::string, int>{"after\nOK\n", 0}));
}

TEST_F(KvshelldTest, OutputPiecesAndResults)
{
    auto peer = open();
    struct Case {
        int bytes;
        std::vector<std::pair<size_t, char>> pieces; // payload length, continuation
    };
    const Case cases[] = {
        {2047, {{2048, 0}}},
        {2048, {{2048, 1}, {2, 0}}},
        {4094, {{2048, 1}, {2048, 0}}},
        {4095, {{2048, 1}, {2048, 1}, {2, 0}}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(peer->send(KVSHELL_COMMAND, command_payload("big " + std::to_string(c.bytes))));
        Frame f;
        std::vector<std::pair<size_t, char>> pieces;
        while (peer->receive(f) && f.type == KVSHELL_STDOUT && f.payload != std::string("\0\nOK\n", 5))
            pieces.emplace_back(f.payload.size(), f.payload[0]);
        ASSERT_TRUE(peer->receive(f));
        EXPECT_EQ(f.type, static_cast<uint32_t>(KVSHELL_DONE));
        EXPECT_EQ(pieces, c.pieces) << c.bytes;
    }
    EXPECT_EQ(run(*peer, ""), (std::pair<std::string, int>{"", 0}));
    EXPECT_EQ(run(*peer, "nosuchcommand"), (std::pair<std::string, int>{"Command not recognized.\n", 1}));
}

TEST_F(KvshelldTest, InputRequestsAndCompletion)
{
    auto peer = open();
    handlers.input = [] { return std::optional<std::string>("typed\r\n"); };
    EXPECT_EQ(run(*peer, "ask").first, "got 5 [typed]\nOK\n");

    // A prompt answered by a command gets an empty line; the command is
    // not run.
    ASSERT_TRUE(peer->send(KVSHELL_COMMAND, command_payload("ask")));
    Frame f;
    ASSERT_TRUE(peer->receive(f));
    EXPECT_EQ(f.type, static_cast<uint32_t>(KVSHELL_STDIN_REQ));
    ASSERT_TRUE(peer->send(KVSHELL_COMMAND, command_payload("echo never")));
    std::string out;
    while (peer->receive(f) && f.type != KVSHELL_DONE)
        out += f.payload.substr(1);
    EXPECT_EQ(out, "got 0 []\nOK\n");

    EXPECT_EQ(peer->complete("al", 0, 2), (std::vector<std::string>{"alpha"}));
    // Offsets outside the line, or reversed, complete nothing.
    for (auto [start, cursor] : {std::pair{0, 200}, {2, 1}, {250, 255}})
        EXPECT_EQ(peer->complete("al", start, cursor), (std::vector<std::string>{})) << start << "," << cursor;
    // A request without offsets is answered too.
    ASSERT_TRUE(peer->send(KVSHELL_COMPLETE, ""));
    ASSERT_TRUE(peer->receive(f));
    EXPECT_EQ(f.payload, std::string(1, '\0'));
    EXPECT_EQ(run(*peer, "echo still").first, "still\nOK\n");
}

TEST_F(KvshelldTest, HostileClientsEndOnlyTheirOwnConnection)
{
    const std::string disconnect = be32(0) + be32(KVSHELL_DISCONNECT);
    struct Case {
        const char* what;
        std::string bytes;
        bool confirmed; // the request itself was good
    };
    std::string unterminated = kvshell::connect_payload("", 0, "");
    memset(unterminated.data(), 'u', KVSHELL_CONNECT_USER_SIZE);
    const Case cases[] = {
        {"short connect", kvshell::encode(KVSHELL_CONNECT, std::string(100, '\0')), false},
        {"empty connect", kvshell::encode(KVSHELL_CONNECT, ""), false},
        {"unterminated user", kvshell::encode(KVSHELL_CONNECT, unterminated), false},
        {"huge length", be32(0xfffffff0u) + be32(KVSHELL_CONNECT), false},
        {"2049 after connect",
         kvshell::encode(KVSHELL_CONNECT, kvshell::connect_payload("user", 0, "")) + be32(2049) + be32(KVSHELL_STDOUT),
         true},
        {"endless continuation",
         [] {
             std::string s = kvshell::encode(KVSHELL_CONNECT, kvshell::connect_payload("user", 0, ""));
             for (int i = 0; i < 12; ++i)
                 s += kvshell::encode(KVSHELL_COMMAND, command_payload(std::string(2000, 'x'), true));
             return s;
         }(),
         true},
        {"continuation broken by another type",
         kvshell::encode(KVSHELL_CONNECT, kvshell::connect_payload("user", 0, "")) +
             kvshell::encode(KVSHELL_COMMAND, command_payload("echo", true)) + kvshell::encode(KVSHELL_STDIN, ""),
         true},
    };
    for (const Case& c : cases) {
        auto peer = connect();
        ASSERT_TRUE(peer->send_raw(c.bytes));
        const std::string all = read_to_end(*peer);
        const std::string opened = c.confirmed ? be32(0) + be32(KVSHELL_CONFIRM) + be32(0) + be32(KVSHELL_DONE) : "";
        EXPECT_EQ(all, opened + disconnect) << c.what;
        // The next client is served.
        auto next = open();
        EXPECT_EQ(run(*next, "echo next").first, "next\nOK\n") << c.what;
    }

    // 2048 payload bytes are allowed.
    auto peer = open();
    ASSERT_TRUE(peer->send(KVSHELL_STDOUT, std::string(2048, 's')));
    EXPECT_EQ(run(*peer, "echo fine").first, "fine\nOK\n");

    // A peer that stops half way through a frame holds up nobody.
    auto stalled = connect();
    ASSERT_TRUE(stalled->send_raw(be32(392) + be32(KVSHELL_CONNECT) + std::string(10, 'a')));
    auto other = open();
    EXPECT_EQ(run(*other, "echo other").first, "other\nOK\n");
}

TEST_F(KvshelldTest, ConnectionsThatNeverFinishTheirHandshakeCannotLockTheConsoleOut)
{
    auto early = open();
    const std::string request = kvshell::encode(KVSHELL_CONNECT, kvshell::connect_payload("user", 0, ""));
    const std::pair<const char*, std::string> kinds[] = {
        {"nothing", ""},
        {"half a header", request.substr(0, 4)},
        {"a header", request.substr(0, 8)},
        {"part of the request", request.substr(0, 100)},
    };
    // More than the console has places.
    const size_t places = kvshell::server_tuning().unauthenticated_places;
    std::vector<std::unique_ptr<Peer>> idle;
    for (size_t i = 0; i < places + 8; ++i) {
        idle.push_back(connect());
        bound_reads(*idle.back());
        const std::string& bytes = kinds[i % 4].second;
        if (!bytes.empty()) {
            ASSERT_TRUE(idle.back()->send_raw(bytes));
        }
    }
    // Together they hold only so many places: the oldest make way for
    // newer ones.
    for (size_t i = 0; i + places < idle.size(); ++i)
        ASSERT_EQ(read_to_end(*idle[i]), disconnect_bytes) << i << ": " << kinds[i % 4].first;
    // With them open, a good client is answered and an open session keeps
    // its place.
    auto late = open();
    EXPECT_EQ(run(*late, "echo late").first, "late\nOK\n");
    EXPECT_EQ(run(*early, "echo early").first, "early\nOK\n");
}

TEST_F(KvshelldTest, DebugLinesFromOtherThreadsNeverWaitForThePeer)
{
    // A peer that reads gets the lines in order.
    auto reader = open();
    ASSERT_EQ(run(*reader, "debugon").second, 0);
    std::string expected;
    for (int i = 0; i < 300; ++i)
        expected += "line " + std::to_string(i) + "\n";
    std::thread([] {
        for (int i = 0; i < 300; ++i)
            hlog_debug("line %d\n", i);
    }).join();
    std::string got;
    Frame f;
    while (got.size() < expected.size() && reader->receive(f)) {
        EXPECT_EQ(f.type, static_cast<uint32_t>(KVSHELL_STDOUT));
        got += f.payload.substr(1);
    }
    EXPECT_EQ(got, expected);

    // A peer that stops reading never holds the writer: what it cannot take
    // is dropped and counted.
    evlog::Capture events;
    auto stalled = open();
    ASSERT_EQ(run(*stalled, "debugon").second, 0);
    // Once its task waits on the full socket, every write is dropped.
    int dropped = 0;
    int in_a_row = 0;
    std::thread([&] {
        const std::string text(1000, 'd');
        for (int written = 0; in_a_row < 100 && written < 200000; ++written) {
            const bool refused = hlog_debug("%s\n", text.c_str()) < 0;
            dropped += refused;
            in_a_row = refused ? in_a_row + 1 : 0;
        }
    }).join();
    EXPECT_EQ(in_a_row, 100);
    hlog_debug_disable();
    // Its task ends once the peer is gone, and says how much was lost.
    stalled.reset();
    kvshelldExit(server);
    server = nullptr;
    unsigned long reported = 0;
    for (const std::string& line : events.lines()) {
        unsigned long id = 0;
        unsigned long count = 0;
        if (sscanf(line.c_str(), "kvs/%lu: Peer not taking output, %lu writes dropped", &id, &count) == 2)
            reported += count;
    }
    EXPECT_EQ(reported, static_cast<unsigned long>(dropped));
}

TEST_F(KvshelldTest, ExitEndsEveryConnectionAndWaitsForThem)
{
    auto a = open();
    auto b = open();
    auto c = connect(); // connected, never sent its request
    // One connection is inside a command, waiting for input.
    ASSERT_TRUE(b->send(KVSHELL_COMMAND, command_payload("ask")));
    Frame f;
    ASSERT_TRUE(b->receive(f));
    ASSERT_EQ(f.type, static_cast<uint32_t>(KVSHELL_STDIN_REQ));
    kvshelldExit(server);
    server = nullptr;
    ASSERT_TRUE(a->receive(f));
    EXPECT_EQ(f.type, static_cast<uint32_t>(KVSHELL_DISCONNECT));
    EXPECT_FALSE(a->receive(f));
    while (b->receive(f)) {
    }
    // The waiting connection is told too, and then closed.
    ASSERT_TRUE(c->receive(f));
    EXPECT_EQ(f.type, static_cast<uint32_t>(KVSHELL_DISCONNECT));
    EXPECT_FALSE(c->receive(f));
}

TEST_F(KvshelldTest, ExitDoesNotWaitForACommandThatKeepsRunning)
{
    // Closed again: a gate an earlier run left open would let the command
    // end before the stop it is meant to outlast.
    {
        std::lock_guard lock(gate.mutex);
        gate.entered = false;
        gate.open = false;
    }
    auto idle = open();
    auto busy = open();
    ASSERT_TRUE(busy->send(KVSHELL_COMMAND, command_payload("block")));
    {
        std::unique_lock lock(gate.mutex);
        gate.changed.wait(lock, [] { return gate.entered; });
    }
    kvshelldExit(server);
    server = nullptr;
    Frame f;
    ASSERT_TRUE(idle->receive(f));
    EXPECT_EQ(f.type, static_cast<uint32_t>(KVSHELL_DISCONNECT));
    EXPECT_FALSE(idle->receive(f));
    // The command left running still ends, answers and closes its
    // connection, using what it used before.
    {
        std::lock_guard lock(gate.mutex);
        gate.open = true;
        gate.changed.notify_all();
    }
    bool done = false;
    while (busy->receive(f))
        done = done || f.type == static_cast<uint32_t>(KVSHELL_DONE);
    EXPECT_TRUE(done);
}

TEST_F(KvshelldTest, PasswordPromptDecidesTheRoles)
{
    root.write("/config/adminpw", std::string(secret_hash) + "\n", 0600);
    std::vector<bool> echo;
    handlers.echo = [&](bool on) { echo.push_back(on); };
    handlers.input = [] { return std::optional<std::string>("secret"); };
    auto admin = open("admin");
    EXPECT_EQ(echo, (std::vector<bool>{false, true}));
    EXPECT_EQ(run(*admin, "admin").second, 0);

    handlers.input = [] { return std::optional<std::string>("guess"); };
    auto guesser = open("admin");
    EXPECT_EQ(run(*guesser, "admin").second, 1);
    EXPECT_EQ(run(*guesser, "echo still works").first, "still works\nOK\n");
}

TEST_F(KvshelldTest, AFloodOfAPeerActionWritesAFewLinesOfEachKind)
{
    // Each flood has a server of its own.
    kvshelldExit(server);
    server = nullptr;
    // Text of a peer's own, as long as a message takes, with line ends and
    // a terminal escape in it.
    std::string text = "one\ntwo\x1b[2J";
    text += std::string(KVSHELL_MAX_PAYLOAD - 1 - text.size(), 't');
    const std::string request = kvshell::encode(KVSHELL_CONNECT, kvshell::connect_payload("user", 0, ""));
    std::string unterminated = kvshell::connect_payload("", 0, "");
    memset(unterminated.data(), 'u', KVSHELL_CONNECT_USER_SIZE);
    std::string mode_one = kvshell::connect_payload("user", 0, "");
    mode_one[KVSHELL_CONNECT_MODE_OFFSET] = 1;

    std::unique_ptr<Peer> session;
    std::deque<std::unique_ptr<Peer>> kept;
    // Sends `bytes` on a new connection and reads what comes until the
    // camera closes it: as fast as the camera serves them.
    const auto hit = [&](const std::string& bytes) {
        auto peer = connect();
        bound_reads(*peer);
        peer->send_raw(bytes);
        read_to_end(*peer);
    };
    struct Flood {
        const char* what;
        bool password;
        std::function<void()> prepare;
        std::function<void()> once;
        // A line it causes, as the first of its kind is written; empty when
        // which one depends on how the peer's end reaches the camera.
        std::string first;
    };
    const Flood floods[] = {
        {"STDOUT messages", false, [&] { session = open(); },
         [&] { session->send(KVSHELL_STDOUT, std::string(1, '\0') + text); }, "STDOUT: " + evlog::peerText(text)},
        {"STDERR messages", false, [&] { session = open(); },
         [&] { session->send(KVSHELL_STDERR, std::string(1, '\0') + text); }, "STDERR: " + evlog::peerText(text)},
        {"commands whose work writes to the log", false, [&] { session = open(); },
         [&] { EXPECT_EQ(run(*session, "note").first, "\nOK\n"); }, "kvs test: the line of command #\n"},
        {"unknown message types", false, [&] { session = open(); }, [&] { session->send(99, text); },
         "kvs/#: Discarding unhandled message type # (unknown message)\n"},
        {"command lines without an end", false, [] {},
         [&] {
             std::string bytes = request;
             for (int i = 0; i < 9; ++i)
                 bytes += kvshell::encode(KVSHELL_COMMAND, command_payload(std::string(2000, 'x'), true));
             hit(bytes);
         },
         "kvs/#: Command line longer than # bytes\n"},
        {"short requests", false, [] {}, [&] { hit(kvshell::encode(KVSHELL_CONNECT, "short")); },
         "kvs/#: connect message too short (# bytes)\n"},
        {"user names without an end", false, [] {}, [&] { hit(kvshell::encode(KVSHELL_CONNECT, unterminated)); },
         "kvs/#: user name in connect message is not terminated\n"},
        {"requests in another mode", false, [] {},
         [&] { hit(kvshell::encode(KVSHELL_CONNECT, mode_one) + disconnect_bytes); },
         "kvs/#: mode not set to zero as expected\n"},
        {"headers declaring too much", false, [] {}, [&] { hit(be32(5000) + be32(KVSHELL_CONNECT)); },
         "kvs/#: Invalid length in package, # > #\n"},
        {"sessions that hang up", false, [] {}, [&] { open(); }, "kvs/#: EOF from client\n"},
        {"prompts answered with a command", true, [] {},
         [&] {
             auto peer = connect();
             if (to_prompt(*peer))
                 peer->send(KVSHELL_COMMAND, command_payload("echo"));
         },
         "kvs/#: Reading unknown message (#) from #\n"},
        {"wrong answers that hang up", true, [] {},
         [&] {
             auto peer = connect();
             if (to_prompt(*peer))
                 peer->send(KVSHELL_STDIN, std::string(1, '\0') + "guess");
         },
         ""},
        {"newcomers past the places without a proved identity", true,
         [&] {
             for (size_t i = 0; i < kvshell::server_tuning().unauthenticated_places; ++i) {
                 kept.push_back(connect());
                 to_prompt(*kept.back());
             }
         },
         [&] {
             // Each stays silent and ends the oldest, which is told.
             kept.push_back(connect());
             bound_reads(*kept.front());
             read_to_end(*kept.front());
             kept.pop_front();
         },
         "kvs/#: Ending a connection without a proved identity to make room\n"},
        {"connections past every place", false,
         [&] {
             for (int i = 0; i < 48; ++i)
                 kept.push_back(open());
         },
         [&] { hit(""); }, "kvshelld: # connections open, refusing another\n"},
    };
    constexpr int times = 200;
    for (const Flood& f : floods) {
        if (f.password)
            root.write("/config/adminpw", std::string(secret_hash) + "\n", 0600);
        else
            unlink(root.path("/config/adminpw").c_str());
        start_server();
        f.prepare();
        evlog::Capture lines;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < times; ++i)
            f.once();
        // Everything sent on the session was read.
        if (session) {
            EXPECT_EQ(run(*session, "echo read").first, "read\nOK\n") << f.what;
        }
        // Every line is written by the time the server has stopped, the
        // counts of those held back too.
        kept.clear();
        session.reset();
        kvshelldExit(server);
        server = nullptr;
        const auto windows = (std::chrono::steady_clock::now() - start) / 5s + 1;
        std::map<std::string, long> kinds;
        size_t longest = 0;
        for (const std::string& line : lines.lines()) {
            ++kinds[testsupport::line_kind(line)];
            longest = std::max(longest, line.size());
        }
        // The peer's text is cut.
        EXPECT_LE(longest, 300u) << f.what;
        // The first line of each window of a kind, and the count of those
        // held back.
        for (const auto& [kind, count] : kinds)
            EXPECT_LE(count, windows + 1) << f.what << ": " << kind.substr(0, 100);
        if (!f.first.empty()) {
            EXPECT_TRUE(kinds.count(testsupport::line_kind(f.first))) << f.what << ": " << f.first;
        }
    }
}

// A peer that stops somewhere in its handshake: what it sends, and what it
// hears before the DISCONNECT that ends it.
struct StalledHandshake {
    const char* what;
    std::string bytes;
    std::string answer;
};

const std::string admin_request = kvshell::encode(KVSHELL_CONNECT, kvshell::connect_payload("admin", 0, ""));
const std::string password_prompt = be32(0) + be32(KVSHELL_CONFIRM) + be32(0) + be32(KVSHELL_ECHOOFF) + be32(11) +
                                    be32(KVSHELL_STDOUT) + std::string("\0Password: ", 11) + be32(0) +
                                    be32(KVSHELL_STDIN_REQ);

class KvshelldShortHandshakeTest : public KvshelldTest {
protected:
    void tune(kvshell::ServerTuning& t) override
    {
        t.request_time = std::chrono::milliseconds(50);
        t.answer_time = std::chrono::milliseconds(50);
    }

    void expect_ended(const std::vector<StalledHandshake>& cases)
    {
        root.write("/config/adminpw", std::string(secret_hash) + "\n", 0600);
        for (const StalledHandshake& c : cases) {
            auto peer = connect();
            bound_reads(*peer);
            ASSERT_TRUE(c.bytes.empty() || peer->send_raw(c.bytes)) << c.what;
            ASSERT_EQ(read_to_end(*peer), c.answer + disconnect_bytes) << c.what;
        }
    }
};

TEST_F(KvshelldShortHandshakeTest, APeerThatStopsInItsHandshakeIsEnded)
{
    expect_ended({
        {"nothing", "", ""},
        {"half a header", admin_request.substr(0, 4), ""},
        {"part of the request", admin_request.substr(0, 100), ""},
        {"no answer to the password prompt", admin_request, password_prompt},
        {"half an answer", admin_request + be32(7), password_prompt},
    });
}

// A newcomer that sends nothing has the time of a program sending its
// request, not the time a person takes to answer the password prompt.
class KvshelldShortRequestTest : public KvshelldShortHandshakeTest {
protected:
    void tune(kvshell::ServerTuning& t) override
    {
        t.request_time = std::chrono::milliseconds(50);
        t.answer_time = std::chrono::hours(1);
    }
};

TEST_F(KvshelldShortRequestTest, ASilentNewcomerHasOnlyTheTimeOfARequest)
{
    expect_ended({
        {"nothing", "", ""},
        {"half a header", admin_request.substr(0, 4), ""},
        {"part of the request", admin_request.substr(0, 100), ""},
    });
}

// The password brake's pauses, recorded instead of waited, on a clock that
// stands still; the first real one is held until the test lets it go.
class KvshelldBrakeTest : public KvshelldTest {
protected:
    void tune(kvshell::ServerTuning& t) override
    {
        t.now = [] { return frozen; };
        t.pause = [this](std::chrono::milliseconds pause, int) {
            std::unique_lock lock(mutex);
            pauses.emplace_back(std::this_thread::get_id(), pause);
            changed.notify_all();
            if (hold && pause.count() > 0) {
                hold = false;
                changed.wait(lock, [this] { return released; });
            }
            return true;
        };
    }

    std::vector<std::chrono::milliseconds> recorded()
    {
        std::lock_guard lock(mutex);
        std::vector<std::chrono::milliseconds> all;
        for (auto [thread, pause] : pauses)
            all.push_back(pause);
        return all;
    }

    // What each connection was held in all, for connections whose tasks
    // all run at once (a connection's task is one thread).
    std::vector<std::chrono::milliseconds> held()
    {
        std::lock_guard lock(mutex);
        std::vector<std::thread::id> order;
        std::vector<std::chrono::milliseconds> totals;
        for (auto [thread, pause] : pauses) {
            const auto at = std::find(order.begin(), order.end(), thread);
            if (at == order.end()) {
                order.push_back(thread);
                totals.push_back(pause);
            } else {
                totals[static_cast<size_t>(at - order.begin())] += pause;
            }
        }
        return totals;
    }

    void wait_for_pauses(size_t count)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return pauses.size() >= count; });
    }

    static inline const std::chrono::steady_clock::time_point frozen = std::chrono::steady_clock::time_point{} + 24h;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<std::thread::id, std::chrono::milliseconds>> pauses;
    bool hold = false;
    bool released = false;
};

TEST_F(KvshelldBrakeTest, EachAnswerWaitsItsTurnWhetherRightOrWrong)
{
    using std::chrono::milliseconds;
    root.write("/config/adminpw", std::string(secret_hash) + "\n", 0600);
    const std::pair<const char*, int> answers[] = {
        {"guess", 1}, {"guess", 1}, {"guess", 1}, {"secret", 0}, {"guess", 1}, {"secret", 0},
    };
    for (auto [answer, refused] : answers) {
        handlers.input = [answer] { return std::optional<std::string>(answer); };
        auto peer = open("admin");
        EXPECT_EQ(run(*peer, "admin").second, refused) << answer;
    }
    // One check a second on the brake's clock, whatever the answers before
    // were: a right answer clears nothing that a later one would notice.
    EXPECT_EQ(recorded(), (std::vector<milliseconds>{milliseconds(0), milliseconds(1000), milliseconds(2000),
                                                     milliseconds(3000), milliseconds(4000), milliseconds(5000)}));
}

TEST_F(KvshelldBrakeTest, ConnectionsAnsweringTogetherAreCheckedOneASecond)
{
    root.write("/config/adminpw", std::string(secret_hash) + "\n", 0600);
    handlers.input = [] { return std::optional<std::string>("guess"); };
    constexpr int together = 16;
    std::vector<std::thread> guessers;
    std::atomic<int> opened{0};
    // Every connection stays until all are answered, so that no task ends
    // and lends its thread to another.
    std::latch answered(together);
    for (int i = 0; i < together; ++i)
        guessers.emplace_back([&] {
            const int fd = Peer::connect_tcp("127.0.0.1", port);
            Peer peer(fd);
            if (fd >= 0) {
                bound_reads(peer);
                opened += peer.open("admin", 0, handlers) ? 1 : 0;
            }
            answered.arrive_and_wait();
        });
    for (std::thread& t : guessers)
        t.join();
    EXPECT_EQ(opened, together);
    // Every answer is checked at a time of its own, a second after the one
    // before; none is ended while it waits.
    auto totals = held();
    std::sort(totals.begin(), totals.end());
    std::vector<std::chrono::milliseconds> expected;
    for (int i = 0; i < together; ++i)
        expected.push_back(std::chrono::milliseconds(1000 * i));
    EXPECT_EQ(totals, expected);
}

TEST_F(KvshelldBrakeTest, APauseHoldsOnlyItsOwnConnection)
{
    root.write("/config/adminpw", std::string(secret_hash) + "\n", 0600);
    handlers.input = [] { return std::optional<std::string>("guess"); };
    open("admin"); // the first answer is not held
    {
        std::lock_guard lock(mutex);
        hold = true;
    }
    std::unique_ptr<Peer> paused = connect();
    bool paused_open = false;
    std::thread opening([&] { paused_open = paused->open("admin", 0, handlers); });
    wait_for_pauses(2);
    // While that connection waits, another one is accepted and served.
    auto other = open("admin");
    EXPECT_EQ(run(*other, "echo meanwhile").first, "meanwhile\nOK\n");
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    opening.join();
    ASSERT_TRUE(paused_open);
    EXPECT_EQ(run(*paused, "echo after").first, "after\nOK\n");
}

TEST_F(KvshelldBrakeTest, ANewcomerOutlastsTheOlderOnesSilentAtThePrompt)
{
    root.write("/config/adminpw", std::string(secret_hash) + "\n", 0600);
    std::vector<std::unique_ptr<Peer>> silent;
    for (size_t i = 0; i < kvshell::server_tuning().unauthenticated_places; ++i) {
        silent.push_back(connect());
        ASSERT_TRUE(to_prompt(*silent.back())) << i;
    }
    // The operator's connection has not sent its request yet when the next
    // newcomer comes; the oldest silent one makes way for each.
    auto op = connect();
    auto next = connect();
    ASSERT_TRUE(to_prompt(*next));
    ASSERT_TRUE(to_prompt(*op));
    // Those are ended, their echo given back.
    const std::string ended = be32(0) + be32(KVSHELL_ECHOON) + disconnect_bytes;
    EXPECT_EQ(read_to_end(*silent[0]), ended);
    EXPECT_EQ(read_to_end(*silent[1]), ended);
}

TEST_F(KvshelldBrakeTest, OnlyAProvedIdentityKeepsItsPlace)
{
    root.write("/config/adminpw", std::string(secret_hash) + "\n", 0600);
    struct Case {
        const char* what;
        const char* answer;
        bool kept;
    };
    const Case cases[] = {
        {"right answer", "secret", true},
        {"wrong answer", "guess", false},
    };
    for (const Case& c : cases) {
        handlers.input = [&c] { return std::optional<std::string>(c.answer); };
        auto opened = open("admin");
        bound_reads(*opened);
        // As many newcomers as there are places, each waiting at the prompt.
        std::vector<std::unique_ptr<Peer>> newcomers;
        for (size_t i = 0; i < kvshell::server_tuning().unauthenticated_places; ++i) {
            newcomers.push_back(connect());
            ASSERT_TRUE(to_prompt(*newcomers.back())) << c.what;
        }
        if (c.kept)
            EXPECT_EQ(run(*opened, "echo kept").first, "kept\nOK\n") << c.what;
        else
            EXPECT_EQ(read_to_end(*opened), disconnect_bytes) << c.what;
    }
}

TEST_F(KvshelldBrakeTest, AWrongAnswerIsEndedForANewcomerBeforeAnOlderOneAtThePrompt)
{
    root.write("/config/adminpw", std::string(secret_hash) + "\n", 0600);
    std::vector<std::unique_ptr<Peer>> silent;
    for (size_t i = 0; i + 1 < kvshell::server_tuning().unauthenticated_places; ++i) {
        silent.push_back(connect());
        ASSERT_TRUE(to_prompt(*silent.back())) << i;
    }
    // The youngest of them all answered wrongly.
    handlers.input = [] { return std::optional<std::string>("guess"); };
    auto refused = open("admin");
    bound_reads(*refused);
    auto newcomer = connect();
    ASSERT_TRUE(to_prompt(*newcomer));
    // The newcomer ended one of them, which hears of it.
    pollfd ended[] = {{refused->fd(), POLLIN, 0}, {silent.front()->fd(), POLLIN, 0}};
    ASSERT_GT(poll(ended, 2, 30000), 0);
    EXPECT_TRUE(ended[0].revents & POLLIN) << "the wrong answer was kept";
    EXPECT_FALSE(ended[1].revents & POLLIN) << "the oldest at the prompt was ended";
    if (ended[0].revents & POLLIN) {
        EXPECT_EQ(read_to_end(*refused), disconnect_bytes);
    }
}

// The brake's clock moves only when the test moves it. A pause lasts until
// the clock has moved that far, or until the server ends the connection.
class VirtualClock {
public:
    using time_point = std::chrono::steady_clock::time_point;

    time_point now()
    {
        std::lock_guard lock(mutex_);
        return now_;
    }

    bool pause(std::chrono::milliseconds pause, int wake_fd)
    {
        std::unique_lock lock(mutex_);
        const auto held = holds_.emplace(now_ + pause, wake_fd);
        changed_.notify_all();
        while (now_ < held->first && !woken(wake_fd))
            // The wake descriptor cannot notify; it is looked at again.
            changed_.wait_for(lock, 20ms);
        const bool passed = now_ >= held->first;
        holds_.erase(held);
        if (!passed)
            ++wakeups_;
        changed_.notify_all();
        return passed;
    }

    // Pauses that their wake descriptor ended before their time.
    size_t wakeups()
    {
        std::lock_guard lock(mutex_);
        return wakeups_;
    }

    // Whether `count` pauses last, none of them at its end or woken.
    bool holding(size_t count)
    {
        std::lock_guard lock(mutex_);
        return holds_.size() == count && quiet();
    }

    void advance(std::chrono::milliseconds step)
    {
        std::lock_guard lock(mutex_);
        now_ += step;
        changed_.notify_all();
    }

    // Waits until no pause has reached its end or been woken unnoticed and
    // `done` holds for the number of connections held; false when that
    // takes longer than any loaded machine would.
    bool settle(const std::function<bool(size_t held)>& done)
    {
        const auto give_up = std::chrono::steady_clock::now() + 60s;
        std::unique_lock lock(mutex_);
        for (;;) {
            if (quiet() && done(holds_.size()))
                return true;
            if (std::chrono::steady_clock::now() > give_up)
                return false;
            // `done` may look at sockets, which cannot notify.
            changed_.wait_for(lock, 10ms);
        }
    }

private:
    static bool woken(int fd)
    {
        pollfd ready{fd, POLLIN, 0};
        return poll(&ready, 1, 0) != 0;
    }

    // No pause has reached its end or been woken unnoticed; under the lock.
    bool quiet() const
    {
        const bool none_due = holds_.empty() || holds_.begin()->first > now_;
        // A pause's descriptor stays open while it lasts, which needs the
        // lock to end.
        return none_due && std::none_of(holds_.begin(), holds_.end(), [](const auto& h) { return woken(h.second); });
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    time_point now_ = std::chrono::steady_clock::time_point{} + 24h;
    std::multimap<time_point, int> holds_; // end of the pause, its wake descriptor
    size_t wakeups_ = 0;
};

class KvshelldFloodTest : public KvshelldTest {
protected:
    void tune(kvshell::ServerTuning& t) override
    {
        t.now = [this] { return clock.now(); };
        t.pause = [this](std::chrono::milliseconds pause, int wake_fd) { return clock.pause(pause, wake_fd); };
    }

    static bool readable(const Peer& peer)
    {
        pollfd ready{peer.fd(), POLLIN, 0};
        return poll(&ready, 1, 0) > 0;
    }

    // Moves the clock a tenth of a second at a time until the camera
    // answers `peer`, whose answer is the only one waiting for its check:
    // how long that took on the clock, or nullopt when not within `limit`.
    std::optional<std::chrono::milliseconds> answered_after(const Peer& peer, std::chrono::milliseconds limit)
    {
        const auto from = clock.now();
        for (;;) {
            if (!clock.settle([&](size_t held) { return held == 1 || readable(peer); }))
                return std::nullopt;
            const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - from);
            if (readable(peer))
                return waited;
            if (waited >= limit)
                return std::nullopt;
            clock.advance(100ms);
        }
    }

    // Threads that each connect `each` times, answer the password prompt
    // wrongly and hang up at once; how many connections were refused.
    int hang_up_flood(int threads, int each)
    {
        std::atomic<int> refused{0};
        std::vector<std::thread> flood;
        for (int i = 0; i < threads; ++i)
            flood.emplace_back([&] {
                for (int n = 0; n < each; ++n) {
                    const int fd = Peer::connect_tcp("127.0.0.1", port);
                    if (fd < 0) {
                        ++refused;
                        continue;
                    }
                    Peer peer(fd);
                    if (!to_prompt(peer) || !peer.send(KVSHELL_STDIN, std::string(1, '\0') + "guess"))
                        ++refused;
                }
            });
        for (std::thread& t : flood)
            t.join();
        return refused;
    }

    VirtualClock clock;
};

TEST_F(KvshelldFloodTest, AnOperatorGetsInBesideAFloodAndEightGuessers)
{
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    root.write("/config/adminpw", std::string(secret_hash) + "\n", 0600);
    const auto start = clock.now();

    // Eight connections guess wrong passwords, each answering again as soon
    // as it has heard the last answer.
    constexpr size_t guessers = 8;
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    // However the test ends, the server stops first, which ends what the
    // guessers wait for.
    struct Stop {
        kvshelld_server*& server;
        std::atomic<bool>& stop;
        std::vector<std::thread>& threads;
        ~Stop()
        {
            stop = true;
            if (server)
                kvshelldExit(server);
            server = nullptr;
            for (std::thread& t : threads)
                t.join();
        }
    } stopping{server, stop, threads};
    for (size_t i = 0; i < guessers; ++i)
        threads.emplace_back([&] {
            kvshell::PeerHandlers h;
            h.input = [] { return std::optional<std::string>("guess"); };
            while (!stop) {
                const int fd = Peer::connect_tcp("127.0.0.1", port);
                if (fd < 0)
                    return;
                Peer peer(fd);
                bound_reads(peer);
                if (peer.open("admin", 0, h))
                    ++answered;
            }
        });
    ASSERT_TRUE(clock.settle([&](size_t held) { return held == guessers; }));

    // Another client opens ten connections a second that stay silent at the
    // prompt: one for each tenth of a second of the brake's clock.
    std::vector<std::unique_ptr<Peer>> flood;
    const auto tenth = [&](const std::function<bool(size_t)>& settled) {
        clock.advance(100ms);
        if (!clock.settle(settled))
            return false;
        flood.push_back(connect());
        return to_prompt(*flood.back());
    };
    const auto guessers_in_line = [&](size_t held) { return held == guessers; };
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(tenth(guessers_in_line)) << i;

    // The operator takes two seconds to type the password.
    auto op = connect();
    ASSERT_TRUE(to_prompt(*op));
    const auto prompted = clock.now();
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(tenth(guessers_in_line)) << i;
    ASSERT_TRUE(op->send(KVSHELL_STDIN, std::string(1, '\0') + "secret"));
    Frame f;
    ASSERT_TRUE(op->receive(f));
    ASSERT_EQ(f.type, static_cast<uint32_t>(KVSHELL_ECHOON)) << "the operator's connection was ended";
    ASSERT_TRUE(clock.settle([&](size_t held) { return held == guessers + 1; }));
    // Its answer waits for the ones given before it; the flood goes on.
    const auto in_line_or_answered = [&](size_t held) { return held == guessers + 1 || readable(*op); };
    for (int i = 0; i < 300 && !readable(*op); ++i)
        ASSERT_TRUE(tenth(in_line_or_answered)) << i;
    const auto waited = duration_cast<milliseconds>(clock.now() - prompted);
    EXPECT_LE(waited, milliseconds(10000));
    // It is told DONE once the session is its own, with the rights the
    // password gives.
    bool done = false;
    while (!done && op->receive(f)) {
        ASSERT_NE(f.type, static_cast<uint32_t>(KVSHELL_DISCONNECT));
        done = f.type == KVSHELL_DONE;
    }
    ASSERT_TRUE(done);
    EXPECT_EQ(run(*op, "admin").second, 0);

    // Not more than one answer a second was checked.
    const auto elapsed = duration_cast<std::chrono::seconds>(clock.now() - start);
    EXPECT_LE(answered + 1, elapsed.count() + 1);
    EXPECT_GT(answered, 0);

    // The flood goes on past every place there is; the session stays.
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(tenth(guessers_in_line)) << i;
    EXPECT_EQ(run(*op, "echo still in").first, "still in\nOK\n");
}

TEST_F(KvshelldFloodTest, APeerThatHangsUpGivesUpItsTurnAndItsPlace)
{
    root.write("/config/adminpw", std::string(secret_hash) + "\n", 0600);
    // More hang-ups before, during and after each try of the operator than
    // the console has places; each try is an answer waiting for its check.
    // A try counts when the operator is in, with its rights, within a few
    // seconds on the brake's clock; a hang-up that the camera cannot see
    // yet when its turn comes is checked like any answer, so not every try
    // need be that quick on a loaded machine.
    constexpr int tries = 20;
    int refused = 0;
    int got_in = 0;
    for (int i = 0; i < tries; ++i) {
        refused += hang_up_flood(4, 5);
        auto op = connect();
        if (!to_prompt(*op))
            continue;
        refused += hang_up_flood(4, 5);
        ASSERT_TRUE(op->send(KVSHELL_STDIN, std::string(1, '\0') + "secret"));
        Frame f;
        ASSERT_TRUE(op->receive(f));
        ASSERT_EQ(f.type, static_cast<uint32_t>(KVSHELL_ECHOON)) << i;
        refused += hang_up_flood(4, 5);
        const auto waited = answered_after(*op, 10s);
        bool done = false;
        while (waited && !done && op->receive(f) && f.type != KVSHELL_DISCONNECT)
            done = f.type == KVSHELL_DONE;
        if (done && *waited <= 3s && run(*op, "admin").second == 0)
            ++got_in;
    }
    EXPECT_EQ(refused, 0);
    EXPECT_GE(got_in * 100, tries * 95);
}

// A peer may type its command right after its answer. While the answer
// waits for its turn, only the peer's hang-up wakes the connection, not the
// command waiting behind the answer: that would end every pause at once,
// and the connection would spin through its wait.
TEST_F(KvshelldFloodTest, ACommandSentRightAfterTheAnswerWaitsWithoutWakingItsConnection)
{
    root.write("/config/adminpw", std::string(secret_hash) + "\n", 0600);
    constexpr size_t together = 3;
    std::vector<std::unique_ptr<Peer>> peers;
    for (size_t i = 0; i < together; ++i) {
        peers.push_back(connect());
        ASSERT_TRUE(to_prompt(*peers.back())) << i;
    }
    for (auto& peer : peers)
        ASSERT_TRUE(peer->send_raw(kvshell::encode(KVSHELL_STDIN, std::string(1, '\0') + "secret") +
                                   kvshell::encode(KVSHELL_COMMAND, command_payload("echo typed ahead"))));
    // The first answer is checked at once, the others wait a second each,
    // in one pause each; a spinning connection would be woken over and
    // over instead.
    constexpr size_t spinning = 1000;
    ASSERT_TRUE(testsupport::waitUntil([&] { return clock.holding(together - 1) || clock.wakeups() > spinning; }, 60s));
    ASSERT_EQ(clock.wakeups(), 0u);

    for (size_t waiting = together - 1; waiting > 0; --waiting) {
        clock.advance(1s);
        ASSERT_TRUE(clock.settle([&](size_t held) { return held == waiting - 1; }));
    }
    EXPECT_EQ(clock.wakeups(), 0u);
    // Each session then runs the command that came with its answer.
    for (size_t i = 0; i < together; ++i) {
        std::string out;
        Frame f;
        int dones = 0;
        while (dones < 2 && peers[i]->receive(f)) {
            if (f.type == KVSHELL_DONE)
                ++dones;
            else if (f.type == KVSHELL_STDOUT && dones == 1)
                out += f.payload.substr(1);
        }
        EXPECT_EQ(out, "typed ahead\nOK\n") << i;
        EXPECT_EQ(f.payload, le32(0)) << i;
    }
}

TEST_F(KvshelldFloodTest, AProbeCannotTellWhetherADroppedGuessWasRight)
{
    root.write("/config/adminpw", std::string(secret_hash) + "\n", 0600);
    handlers.input = [] { return std::optional<std::string>("guess"); };
    // Its answer is checked at once: every one after it waits a turn.
    open("admin");
    // Each guess is given and its peer ends its side before the reply; a
    // probe on a new connection follows.
    for (const char* guess : {"guess", "secret", "guess", "secret", "secret", "guess"}) {
        auto dropped = connect();
        ASSERT_TRUE(to_prompt(*dropped)) << guess;
        ASSERT_TRUE(dropped->send(KVSHELL_STDIN, std::string(1, '\0') + guess));
        shutdown(dropped->fd(), SHUT_WR);
        // It is ended unchecked, right or not.
        EXPECT_EQ(read_to_end(*dropped), be32(0) + be32(KVSHELL_ECHOON) + disconnect_bytes) << guess;
        auto probe = connect();
        ASSERT_TRUE(to_prompt(*probe)) << guess;
        ASSERT_TRUE(probe->send(KVSHELL_STDIN, std::string(1, '\0') + "probe"));
        Frame f;
        ASSERT_TRUE(probe->receive(f));
        ASSERT_EQ(f.type, static_cast<uint32_t>(KVSHELL_ECHOON)) << guess;
        // The dropped guess gave its turn up: the probe waits for the turn
        // after the last check.
        EXPECT_EQ(answered_after(*probe, 10s), std::optional(1000ms)) << guess;
    }
}

TEST(KvshelldOptions, Defaults)
{
    kvshelld_options o;
    memset(&o, 0x5a, sizeof o);
    kvshelldInitOptions(&o);
    EXPECT_STREQ(o.bind_address, "");
    EXPECT_EQ(o.abort_on_failure, 1);
    EXPECT_EQ(o.port, 0);
    EXPECT_EQ(o.welcome, 0);
    EXPECT_EQ(o.client_scheduler, 3);
    EXPECT_EQ(o.client_priority, 80);
    EXPECT_EQ(o.server_scheduler, 3);
    EXPECT_EQ(o.server_priority, 80);
}

} // namespace
