#include "nod/nod_node.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <unistd.h>

#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "eventlog/capture.h"
#include "eventlog/eventlog.h"
#include "nod/nod_message.h"
#include "testsupport/progrun.h"

namespace {

// Two network namespaces joined by a veth pair: the camera's end is eth0,
// the prober's probe0, each with a fixed link-local IPv6 address. The test
// thread works in the camera's namespace and visits the prober's to open
// its socket.
class LinkNamespaces {
public:
    LinkNamespaces()
    {
        const std::string id = std::to_string(getpid());
        camera_ = "velka-nod-cam-" + id;
        prober_ = "velka-nod-prb-" + id;
        original_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        const std::string c = "ip -n " + camera_ + " ", p = "ip -n " + prober_ + " ";
        ok_ = run("ip netns add " + camera_) && run("ip netns add " + prober_) &&
              run(c + "link add eth0 type veth peer name probe0 netns " + prober_) &&
              run(c + "link set eth0 addrgenmode none") && run(p + "link set probe0 addrgenmode none") &&
              run(c + "addr add fe80::1/64 dev eth0 nodad") && run(p + "addr add fe80::2/64 dev probe0 nodad") &&
              run(c + "link set eth0 up") && run(p + "link set probe0 up") && run(c + "link set lo up") &&
              run(p + "link set lo up") && carrier(c) && carrier(p) && enter(camera_);
    }
    ~LinkNamespaces()
    {
        if (original_ >= 0) {
            setns(original_, CLONE_NEWNET);
            close(original_);
        }
        run("ip netns del " + camera_);
        run("ip netns del " + prober_);
    }
    bool ok() const { return ok_; }
    // Runs `f` inside the prober's namespace.
    template <typename F>
    void asProber(F f)
    {
        ASSERT_TRUE(enter(prober_));
        f();
        ASSERT_TRUE(enter(camera_));
    }
    void camera(const std::string& command) { EXPECT_TRUE(run("ip -n " + camera_ + " " + command)); }

private:
    static bool run(const std::string& command) { return progrun::run({"/bin/sh", "-c", command}).exit_status == 0; }
    // The kernel reports a new carrier with a delay of up to a second; the
    // multicast route follows it.
    static bool carrier(const std::string& ip)
    {
        for (int i = 0; i < 150; ++i) {
            if (run(ip + "-6 route show table local | grep -q ff00::/8"))
                return true;
            usleep(20000);
        }
        return false;
    }
    static bool enter(const std::string& name)
    {
        const int fd = open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        const bool entered = fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
        if (fd >= 0)
            close(fd);
        return entered;
    }

    std::string camera_;
    std::string prober_;
    int original_ = -1;
    bool ok_ = false;
};

const char version[] = "ce9.15.0 test";

struct NodNetwork : testing::Test {
    void SetUp() override
    {
        if (!net.ok())
            GTEST_SKIP() << "cannot make network namespaces with a veth pair (needs root and iproute2)";
    }
    LinkNamespaces net;
    socklib::Listener reactor{20};
    evlog::Capture cap;
};

struct Sighting {
    std::string address;
    int deviceType;
    std::string name;
};

// Polls until `done` holds; false when it still does not after many turns.
template <typename F>
bool pollUntil(socklib::Listener& reactor, F done)
{
    for (int i = 0; i < 500 && !done(); ++i)
        reactor.poll(20);
    return done();
}

// The node's filter: what it answers, and the interfaces it was asked about.
bool filterAnswer = true;
std::vector<std::string> filterAsked;
bool filter(const char* interface)
{
    filterAsked.emplace_back(interface);
    return filterAnswer;
}

TEST_F(NodNetwork, ProbeIsAnsweredOnlyWhileTheFilterAllowsIt)
{
    filterAnswer = true;
    filterAsked.clear();
    NodNode camera(4, NodNode::NOD_SERVER, reactor, version, "eth0", nullptr, filter, nullptr);
    std::vector<Sighting> seen;
    std::unique_ptr<NodNode> prober;
    net.asProber([&] {
        prober =
            std::make_unique<NodNode>(0, NodNode::NOD_CLIENT, reactor, "", "probe0", nullptr, nullptr,
                                      [&](const std::string& address, const std::string&, int type, std::string& name) {
                                          seen.push_back({address, type, name});
                                      });
    });

    ASSERT_EQ(prober->send_probe(), 0);
    ASSERT_TRUE(pollUntil(reactor, [&] { return seen.size() == 1; }));
    EXPECT_EQ(seen[0].address, "fe80::1");
    EXPECT_EQ(seen[0].deviceType, 4);
    EXPECT_EQ(seen[0].name, version);

    // A refusing filter silences the camera. The malformed datagram after
    // the probe marks when the camera has read it.
    filterAnswer = false;
    ASSERT_EQ(prober->send_probe(), 0);
    net.asProber([&] {
        const int marker = socket(AF_INET6, SOCK_DGRAM, 0);
        sockaddr_in6 to{};
        to.sin6_family = AF_INET6;
        to.sin6_port = htons(NodNode::port);
        inet_pton(AF_INET6, "fe80::1", &to.sin6_addr);
        to.sin6_scope_id = if_nametoindex("probe0");
        EXPECT_EQ(sendto(marker, "NODX!", 5, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 5);
        close(marker);
    });
    ASSERT_TRUE(pollUntil(reactor, [&] { return cap.contains("nod: decoding 5 bytes failed with e=4\n"); }));

    // The filter is asked again for each probe; the silenced probe got
    // nothing, so this is the second answer only.
    filterAnswer = true;
    ASSERT_EQ(prober->send_probe(), 0);
    ASSERT_TRUE(pollUntil(reactor, [&] { return seen.size() == 2; }));
    for (int i = 0; i < 5; ++i)
        reactor.poll(0);
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(filterAsked, (std::vector<std::string>{"eth0", "eth0", "eth0"}));
}

// A plain datagram socket of the prober's, aimed at the camera's node.
struct RawProber {
    explicit RawProber(LinkNamespaces& net)
    {
        net.asProber([&] {
            fd = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            to.sin6_family = AF_INET6;
            to.sin6_port = htons(NodNode::port);
            inet_pton(AF_INET6, "fe80::1", &to.sin6_addr);
            to.sin6_scope_id = if_nametoindex("probe0");
        });
    }
    ~RawProber() { close(fd); }
    bool send(const std::string& datagram)
    {
        return sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
               static_cast<ssize_t>(datagram.size());
    }
    int fd = -1;
    sockaddr_in6 to{};
};

size_t linesWith(const evlog::Capture& cap, const std::string& text)
{
    size_t n = 0;
    for (const std::string& line : cap.lines())
        n += line.find(text) != std::string::npos;
    return n;
}

// Anyone on the link may send undecodable datagrams by the thousand: the log
// gets the first and their number, and the probes between them are still
// answered. Each probe also marks when the camera has read the datagrams
// sent before it, so that every one of them is counted.
TEST_F(NodNetwork, AFloodOfUndecodableDatagramsWritesItsFirstLineAndItsCount)
{
    auto camera =
        std::make_unique<NodNode>(4, NodNode::NOD_SERVER, reactor, version, "eth0", nullptr, nullptr, nullptr);
    int answers = 0;
    std::unique_ptr<NodNode> prober;
    net.asProber([&] {
        prober = std::make_unique<NodNode>(
            0, NodNode::NOD_CLIENT, reactor, "", "probe0", nullptr, nullptr,
            [&](const std::string&, const std::string&, int type, std::string&) { answers += type == 4; });
    });
    RawProber flood(net);
    constexpr int rounds = 200, perRound = 50;
    for (int round = 1; round <= rounds; ++round) {
        for (int i = 0; i < perRound; ++i)
            ASSERT_TRUE(flood.send(std::string("XYZ\x01", 4)));
        ASSERT_EQ(prober->send_probe(), 0);
        ASSERT_TRUE(pollUntil(reactor, [&] { return answers == round; })) << round;
    }
    EXPECT_EQ(linesWith(cap, "nod: decoding"), 1u) << cap.text().substr(0, 400);
    EXPECT_TRUE(cap.contains("nod: decoding 4 bytes failed with e=2\n"));
    camera.reset();
    EXPECT_TRUE(cap.contains("nod: decoding failed: 9999 similar lines suppressed\n")) << cap.text().substr(0, 400);
}

// A flood faster than the event loop turns: between two turns more
// datagrams arrive than the socket holds. A probe sent right after the flood
// is answered within a few turns, not after the hundreds of datagrams still
// waiting before it.
TEST_F(NodNetwork, AProbeRightAfterAFloodIsAnsweredWithinAFewTurns)
{
    NodNode camera(4, NodNode::NOD_SERVER, reactor, version, "eth0", nullptr, nullptr, nullptr);
    int answers = 0;
    std::unique_ptr<NodNode> prober;
    net.asProber([&] {
        prober = std::make_unique<NodNode>(
            0, NodNode::NOD_CLIENT, reactor, "", "probe0", nullptr, nullptr,
            [&](const std::string&, const std::string&, int type, std::string&) { answers += type == 4; });
    });
    RawProber flood(net);
    for (int turn = 0; turn < 20; ++turn) {
        for (int i = 0; i < 600; ++i)
            flood.send(std::string("XYZ\x01", 4)); // the kernel drops what does not fit
        reactor.poll(0);
    }
    ASSERT_EQ(prober->send_probe(), 0);
    for (int turn = 0; turn < 10 && answers == 0; ++turn)
        reactor.poll(200);
    EXPECT_EQ(answers, 1);
}

// The camera's node fed datagrams by hand, its answers captured.
struct NodScripted : NodNetwork {
    void SetUp() override
    {
        NodNetwork::SetUp();
        if (IsSkipped())
            return;
        freshNode();
    }
    // A node of its own has a limiter that has written no line yet.
    void freshNode()
    {
        node.reset();
        node = std::make_unique<NodNode>(
            4, NodNode::NOD_SERVER, reactor, version, "eth0", nullptr, nullptr, nullptr,
            [this](int, const void* data, size_t size, int, const sockaddr* to, socklen_t) {
                answers.emplace_back(static_cast<const char*>(data), size);
                answerTo = *reinterpret_cast<const sockaddr_in6*>(to);
                return static_cast<ssize_t>(size);
            },
            [this](int, void* buffer, size_t size, int, sockaddr* from, socklen_t* length) {
                const std::string d = datagrams.front();
                datagrams.pop_front();
                const size_t n = std::min(size, d.size());
                memcpy(buffer, d.data(), n);
                sockaddr_in6 sender{};
                sender.sin6_family = AF_INET6;
                sender.sin6_port = htons(40000);
                inet_pton(AF_INET6, "fe80::2", &sender.sin6_addr);
                memcpy(from, &sender, sizeof sender);
                *length = sizeof sender;
                return static_cast<ssize_t>(n);
            });
    }
    void receive(const std::string& datagram)
    {
        datagrams.push_back(datagram);
        node->on_receive();
    }

    std::unique_ptr<NodNode> node;
    std::deque<std::string> datagrams;
    std::vector<std::string> answers;
    sockaddr_in6 answerTo{};
};

TEST_F(NodScripted, AnswerIsDeviceTypeThenVersionToTheProber)
{
    receive(std::string("NOD\x01", 4));
    ASSERT_EQ(answers.size(), 1u);
    const std::string text(version);
    const std::string expected = std::string("NOD\x02\x00\x11\x00\x04\x00\x00\x00\x04\x00\x10\x00", 15) +
                                 static_cast<char>(text.size()) + text + std::string(3, '\0');
    EXPECT_EQ(answers[0], expected);
    EXPECT_EQ(ntohs(answerTo.sin6_port), 40000);
}

TEST_F(NodScripted, MalformedAndTruncatedDatagramsAreDropped)
{
    const struct {
        std::string datagram;
        const char* log;
    } cases[] = {
        {"NOD", nullptr},
        {std::string("XYZ\x01", 4), "nod: decoding 4 bytes failed with e=2\n"},
        {std::string("NOD\x01\x00\x11", 6), "nod: decoding 6 bytes failed with e=4\n"},
        {std::string("NOD\x01\x00\x11\x00\x02\x00\x04", 10), "nod: decoding 10 bytes failed with e=4\n"},
        {std::string("NOD\x01\x00\x10\x04\xfd", 8), "nod: decoding 8 bytes failed with e=3\n"},
        {std::string("NOD\x03", 4), "nod: received unknown opcode 3\n"},
    };
    for (const auto& c : cases) {
        freshNode();
        cap.clear();
        receive(c.datagram);
        if (c.log)
            EXPECT_EQ(cap.lines(), std::vector<std::string>{c.log});
        else
            EXPECT_TRUE(cap.lines().empty());
    }
    EXPECT_TRUE(answers.empty());
    receive(std::string("NOD\x01", 4));
    EXPECT_EQ(answers.size(), 1u);
    // A device type whose length field is not 4 is still read and answered.
    receive(std::string("NOD\x01\x00\x11\x00\x02\x00\x00\x00\x04", 12));
    EXPECT_EQ(answers.size(), 2u);
}

TEST_F(NodScripted, AFloodOfUnknownOpcodesWritesTheFirstLineAndThenHowManyFollowed)
{
    for (int i = 0; i < 100; ++i)
        receive(std::string("NOD\x07", 4));
    receive(std::string("NOD\x03", 4));
    EXPECT_EQ(cap.lines(), std::vector<std::string>{"nod: received unknown opcode 7\n"});
    // A probe among them is still answered.
    receive(std::string("NOD\x01", 4));
    EXPECT_EQ(answers.size(), 1u);
    node.reset();
    EXPECT_EQ(cap.lines(), (std::vector<std::string>{"nod: received unknown opcode 7\n",
                                                     "nod: received unknown opcode: 100 similar lines suppressed\n"}));
}

} // namespace
