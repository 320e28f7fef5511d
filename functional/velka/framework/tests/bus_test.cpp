#include "velka/bus.h"

#include <chrono>
#include <functional>

#include <gmock/gmock.h>

#include "eventlog/capture.h"
#include "eventlog/eventlog.h"
#include "ping.h"
#include "velka/memory_transport.h"
#include "velka/privacy.h"

namespace {

using Bytes = std::vector<unsigned char>;
using testing::Contains;
using velka::Bus;
using velka::MemoryLink;
using velka::MemoryTransport;
using velka::internal::Packet;

const Bytes salutation = {0x56, 0x45, 0x4C, 0x4B, 0x41, 0x0A, 0x1B};

Bytes frame(const Bytes& body)
{
    Packet p;
    p.serialize_unsigned(static_cast<unsigned>(body.size()));
    p.append(body.data(), static_cast<unsigned>(body.size()));
    return Bytes(p.data(), p.data() + p.size());
}

Bytes introduction(const std::set<std::string>& transmit, const std::set<std::string>& receive)
{
    Packet p;
    p.serialize_stringset(transmit);
    p.serialize_stringset(receive);
    return frame(Bytes(p.data(), p.data() + p.size()));
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string typeId(char c)
{
    return std::string(32, c);
}

// One bus on a transport that the test plays the peer of.
struct OneBus {
    explicit OneBus(std::function<Bus::Clock::time_point()> now = Bus::Clock::now) : bus(transport, std::move(now))
    {
        bus.addReceiveType(test::typeIdPing());
        bus.addTransmitType(test::typeIdPong());
        bus.addLocalService(test::typeIdPing(), new test::PingSkeleton(ping));
    }

    void connect()
    {
        bus.connect([this] { ++ups; }, [this] { ++errors; }, nullptr);
        transport.reportConnected();
        transport.takeSent();
    }

    // Greets the bus as a peer that calls Ping and serves Pong.
    void greet()
    {
        connect();
        transport.reportReceived(salutation + introduction({test::typeIdPing()}, {test::typeIdPong()}));
    }

    Bytes call(unsigned method, int value, unsigned instance = 1)
    {
        Packet p;
        p.serialize_unsigned(0);
        p.serialize_unsigned(instance);
        p.serialize_unsigned(method);
        p.serialize_int(value);
        return frame(Bytes(p.data(), p.data() + p.size()));
    }

    MemoryTransport transport;
    Bus bus;
    std::shared_ptr<test::RecordingPing> ping = std::make_shared<test::RecordingPing>();
    int ups = 0;
    int errors = 0;
};

struct VelkaBusTest : testing::Test, OneBus {
    evlog::Capture cap;
};

TEST_F(VelkaBusTest, ConnectingSendsSalutationAndIntroductionAndArmsTheTimer)
{
    bus.connect(nullptr, nullptr, nullptr);
    EXPECT_TRUE(transport.takeSent().empty());
    EXPECT_FALSE(transport.armedTimer());
    transport.reportConnected();
    EXPECT_EQ(transport.armedTimer(), 5000u);
    EXPECT_EQ(transport.takeSent(), salutation + introduction({test::typeIdPong()}, {test::typeIdPing()}));
    EXPECT_TRUE(cap.contains("velka: Introduction sent\n"));
}

TEST_F(VelkaBusTest, SalutationMayArriveInPieces)
{
    connect();
    cap.clear();
    transport.reportReceived(Bytes(salutation.begin(), salutation.begin() + 2));
    transport.reportReceived(Bytes(salutation.begin() + 2, salutation.begin() + 5));
    transport.reportReceived(Bytes(salutation.begin() + 5, salutation.end()));
    EXPECT_EQ(cap.lines(),
              (std::vector<std::string>{"velka: Received 2 bytes of salutation\n",
                                        "velka: Received 5 bytes of salutation\n", "velka: Salutation received\n"}));
}

TEST_F(VelkaBusTest, SalutationIntroductionAndCallInOneRead)
{
    connect();
    transport.reportReceived(salutation + introduction({test::typeIdPing()}, {test::typeIdPong()}) + call(2, -5));
    EXPECT_EQ(ups, 1);
    EXPECT_EQ(ping->values, std::vector<int>{-5});
    EXPECT_TRUE(bus.canReceive(test::typeIdPing()));
    EXPECT_TRUE(bus.canTransmit(test::typeIdPong()));
    EXPECT_TRUE(cap.contains("velka: Negotiation complete\n"));
}

TEST_F(VelkaBusTest, BadSalutationEndsTheConnectionOnce)
{
    connect();
    transport.reportReceived(Bytes{0x56, 0x45, 0x00, 0x4B} + introduction({}, {}));
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(ups, 0);
    EXPECT_FALSE(transport.listening());
    EXPECT_THAT(cap.lines(), Contains("Invalid salutation\n"));
    // A new connection starts from the first salutation byte.
    connect();
    transport.reportReceived(salutation + introduction({}, {}));
    EXPECT_EQ(ups, 1);
}

TEST_F(VelkaBusTest, NegotiationIndexesTheSharedTypesInByteOrder)
{
    const struct {
        const char* what;
        std::set<std::string> own;
        std::set<std::string> peer;
        std::vector<std::string> shared;
    } cases[] = {
        {"disjoint", {typeId('1'), typeId('2')}, {typeId('3')}, {}},
        {"equal", {typeId('1'), typeId('2')}, {typeId('1'), typeId('2')}, {typeId('1'), typeId('2')}},
        {"overlapping",
         {typeId('1'), typeId('2'), typeId('3')},
         {typeId('2'), typeId('3'), typeId('4')},
         {typeId('2'), typeId('3')}},
        {"high bytes sort last",
         {typeId('\x90'), typeId('a')},
         {typeId('\x90'), typeId('a')},
         {typeId('a'), typeId('\x90')}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryTransport t;
        Bus b(t);
        for (const auto& type : c.own)
            b.addTransmitType(type);
        b.connect(nullptr, nullptr, nullptr);
        t.reportConnected();
        t.reportReceived(salutation + introduction({}, c.peer));
        ASSERT_NE(b.getSession(), nullptr);
        for (const auto& type : c.own) {
            const bool shared = std::find(c.shared.begin(), c.shared.end(), type) != c.shared.end();
            EXPECT_EQ(b.canTransmit(type), shared);
        }
        for (const auto& type : c.peer)
            EXPECT_EQ(b.canTransmit(type), c.own.count(type) == 1);
        // The index a stub calls with is the type's position among the
        // shared types.
        t.takeSent();
        for (size_t i = 0; i < c.shared.size(); ++i) {
            auto stub = b.getSession()->getStub(c.shared[i], 1, &test::createPongStub);
            std::dynamic_pointer_cast<test::Pong>(stub)->pong(1);
            EXPECT_EQ(t.takeSent(), frame(Bytes{static_cast<unsigned char>(i), 0x01, 0x01, 0x01}));
        }
    }
}

TEST_F(VelkaBusTest, EmptyIntroductionStillStartsTheSession)
{
    connect();
    transport.reportReceived(salutation + Bytes{0x02, 0x00, 0x00});
    EXPECT_EQ(ups, 1);
    EXPECT_NE(bus.getSession(), nullptr);
    EXPECT_FALSE(bus.canReceive(test::typeIdPing()));
    EXPECT_FALSE(bus.canTransmit(test::typeIdPong()));
}

TEST_F(VelkaBusTest, IntroductionWithTooManyTypesEndsTheConnection)
{
    connect();
    Packet intro;
    intro.serialize_unsigned(Packet::maxCount + 1);
    Bytes body(intro.data(), intro.data() + intro.size());
    body.resize(body.size() + Packet::maxCount + 1, 0); // that many empty type ids
    transport.reportReceived(salutation + frame(body));
    EXPECT_EQ(ups, 0);
    EXPECT_EQ(errors, 1);
    EXPECT_TRUE(cap.contains("velka: Malformed introduction: ")) << cap.text();
}

TEST_F(VelkaBusTest, WorkedExchangeBytes)
{
    const std::string x(32, 'X'), y(32, 'Y');
    MemoryTransport t;
    Bus a(t);
    a.addTransmitType(x);
    a.addReceiveType(y);
    a.connect(nullptr, nullptr, nullptr);
    t.reportConnected();
    Bytes expected = salutation + Bytes{0x44, 0x01, 0x20};
    expected.insert(expected.end(), x.begin(), x.end());
    expected = expected + Bytes{0x01, 0x20};
    expected.insert(expected.end(), y.begin(), y.end());
    EXPECT_EQ(t.takeSent(), expected);
    t.reportReceived(salutation + introduction({y}, {x}));
    auto stub = a.getSession()->getStub(x, 1, &test::createPingStub);
    std::dynamic_pointer_cast<test::Ping>(stub)->ping(-5);
    EXPECT_EQ(t.takeSent(), (Bytes{0x04, 0x00, 0x01, 0x02, 0x45}));
}

TEST_F(VelkaBusTest, UnknownInstanceEndsTheConnection)
{
    greet();
    transport.reportReceived(call(2, 1, 5));
    EXPECT_THAT(cap.lines(), Contains("Received request for an unknown instance: type=0 instance=5\n"));
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(bus.getSession(), nullptr);
    EXPECT_TRUE(ping->values.empty());
}

TEST_F(VelkaBusTest, UnknownMethodIsIgnoredAndTheRestOfTheFrameDropped)
{
    greet();
    transport.reportReceived(frame(Bytes{0x00, 0x01, 0x09, 0xFF, 0xFF}) + call(2, 8));
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(ping->values, std::vector<int>{8});
}

TEST_F(VelkaBusTest, FramesWaitForThreeBytesAndForTheWholePrefix)
{
    greet();
    transport.reportReceived(Bytes{0x01, 0x07});
    EXPECT_EQ(errors, 0);
    // The third byte completes a buffer that holds the 2-byte frame 01 07,
    // whose body is too short to be a call.
    transport.reportReceived(Bytes{0x00});
    EXPECT_EQ(errors, 1);
    EXPECT_THAT(cap.lines(), Contains("Malformed data\n"));

    errors = 0;
    greet();
    Packet big;
    big.serialize_unsigned(0);
    big.serialize_unsigned(1);
    big.serialize_unsigned(2);
    big.serialize_int(77);
    const Bytes padding(2097152 - big.size(), 0);
    big.append(padding.data(), static_cast<unsigned>(padding.size()));
    const Bytes bytes = frame(Bytes(big.data(), big.data() + big.size()));
    ASSERT_EQ(bytes[3] & 0x80, 0);
    ASSERT_EQ(bytes[2] & 0x80, 0x80);
    transport.reportReceived(bytes.data(), 3);
    transport.reportReceived(bytes.data() + 3, bytes.size() - 4);
    EXPECT_TRUE(ping->values.empty());
    transport.reportReceived(bytes.data() + bytes.size() - 1, 1);
    EXPECT_EQ(ping->values, std::vector<int>{77});
    EXPECT_EQ(errors, 0);
}

TEST_F(VelkaBusTest, OverlongOrOversizedLengthPrefixEndsTheSession)
{
    const struct {
        const char* what;
        Bytes bytes;
        const char* logged;
    } cases[] = {
        {"six-byte prefix", {0x80, 0x80, 0x80, 0x80, 0x80}, "velka: Frame length prefix longer than 5 bytes\n"},
        {"largest 32-bit length", {0x8F, 0xFF, 0xFF, 0xFF, 0x7F}, "Frame too large\n"},
        {"beyond 32 bits", {0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, "Frame too large\n"},
        {"one above the limit", {0x88, 0x80, 0x80, 0x01}, "Frame too large\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A bus of its own: a bus writes a kind of line once a window.
        OneBus peer;
        cap.clear();
        peer.greet();
        peer.transport.reportReceived(c.bytes);
        EXPECT_EQ(peer.errors, 1);
        EXPECT_TRUE(cap.contains(c.logged)) << cap.text();
        EXPECT_EQ(peer.bus.getSession(), nullptr);
    }
    // The limit itself is a frame like any other.
    errors = 0;
    greet();
    transport.reportReceived(Bytes{0x88, 0x80, 0x80, 0x00});
    EXPECT_EQ(errors, 0);
}

TEST_F(VelkaBusTest, MalformedCallLogsItsShapeButNoContentUnderPrivacy)
{
    greet();
    Packet p;
    p.serialize_unsigned(0);
    p.serialize_unsigned(1);
    p.serialize_unsigned(2);
    transport.reportReceived(frame(Bytes(p.data(), p.data() + p.size())));
    EXPECT_TRUE(cap.contains("velka: Malformed call: type=0 instance=1 method=2 length=3\n")) << cap.text();
    EXPECT_EQ(errors, 1);
    EXPECT_TRUE(ping->values.empty());

    velka::setPrivacyMode(0);
    cap.clear();
    OneBus another;
    another.greet();
    another.transport.reportReceived(frame(Bytes{0x00, 0x01, 0x02, 0x81}));
    velka::setPrivacyMode(1);
    EXPECT_TRUE(cap.contains("velka: Malformed call: type=0 instance=1 method=2 length=4 data=00010281\n"))
        << cap.text();
}

// A peer may send a burst of calls that each take long: the loop gets its
// turn between half seconds of them, and the rest wait, in their order, for
// the timer that brings the next turn.
TEST(VelkaBusTurns, CallsThatTakeLongAreHandledHalfASecondOfTheLoopATurn)
{
    using namespace std::chrono_literals;
    Bus::Clock::time_point now{};
    OneBus peer([&] { return now; });
    peer.ping->onPing = [&](int) { now += 200ms; };
    peer.greet();
    Bytes burst;
    for (int i = 0; i < 10; ++i)
        burst = burst + peer.call(2, i);
    peer.transport.reportReceived(burst);
    EXPECT_EQ(peer.ping->values, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(peer.transport.armedTimer(), 0u);
    ASSERT_TRUE(peer.transport.fireTimer());
    EXPECT_EQ(peer.ping->values, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    // Bytes that come meanwhile wait behind the calls before them.
    peer.transport.reportReceived(peer.call(2, 10));
    EXPECT_EQ(peer.ping->values, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    ASSERT_TRUE(peer.transport.fireTimer());
    EXPECT_EQ(peer.ping->values, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_FALSE(peer.transport.armedTimer());
    EXPECT_EQ(peer.errors, 0);

    // Quick calls are all handled at once.
    peer.ping->onPing = nullptr;
    peer.ping->values.clear();
    burst.clear();
    for (int i = 0; i < 1000; ++i)
        burst = burst + peer.call(2, i);
    peer.transport.reportReceived(burst);
    EXPECT_EQ(peer.ping->values.size(), 1000u);
    EXPECT_FALSE(peer.transport.armedTimer());
}

TEST_F(VelkaBusTest, LeftoverBytesOfACallAreDroppedWithItsFrame)
{
    greet();
    transport.reportReceived(frame(Bytes{0x00, 0x01, 0x02, 0x05, 0x99, 0x98}) + call(2, 6));
    EXPECT_EQ(ping->values, (std::vector<int>{5, 6}));
    EXPECT_EQ(errors, 0);
}

// Frame bodies follow one another through the same buffer: a call shorter
// than the one before must be read from its own bytes only, and end the
// connection when they do not hold its argument.
TEST_F(VelkaBusTest, ACallShorterThanTheOneBeforeReadsOnlyItsOwnBytes)
{
    greet();
    transport.reportReceived(call(2, 5) + call(2, 6) + frame(Bytes{0x00, 0x01, 0x02}));
    EXPECT_EQ(ping->values, (std::vector<int>{5, 6}));
    EXPECT_EQ(errors, 1);
    EXPECT_TRUE(cap.contains("velka: Malformed call: type=0 instance=1 method=2 length=3\n")) << cap.text();
}

TEST_F(VelkaBusTest, HandshakeTimeoutOnlyBeforeTheSession)
{
    connect();
    ASSERT_TRUE(transport.fireTimer());
    EXPECT_EQ(errors, 1);
    EXPECT_THAT(cap.lines(), Contains("Velka:Handshake timeout\n"));

    errors = 0;
    connect();
    transport.reportReceived(salutation);
    ASSERT_TRUE(transport.fireTimer());
    EXPECT_EQ(errors, 1);

    errors = 0;
    greet();
    ASSERT_TRUE(transport.fireTimer());
    EXPECT_EQ(errors, 0);
    EXPECT_NE(bus.getSession(), nullptr);
}

TEST_F(VelkaBusTest, RemoteCloseCallsItsCallbackOrElseTheErrorCallback)
{
    greet();
    transport.reportDisconnected();
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(bus.getSession(), nullptr);
    EXPECT_THAT(cap.lines(), Contains("Remote closed connection\n"));

    int closed = 0;
    bus.connect(nullptr, nullptr, [&] { ++closed; });
    transport.reportDisconnected();
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(errors, 1);
}

TEST_F(VelkaBusTest, EmptyCallbacksKeepTheStoredOnes)
{
    greet();
    transport.reportError();
    EXPECT_EQ(errors, 1);
    EXPECT_THAT(cap.lines(), Contains("Transport error\n"));
    bus.connect(nullptr, nullptr, nullptr);
    transport.reportConnected();
    transport.reportReceived(salutation + introduction({}, {}));
    EXPECT_EQ(ups, 2);
    transport.reportError();
    EXPECT_EQ(errors, 2);
}

TEST_F(VelkaBusTest, FrameBeforeTheSalutationIsNotReady)
{
    // No connect: the bus is idle and has no business with frames.
    transport.connect(&bus);
    transport.reportReceived(introduction({}, {}));
    EXPECT_THAT(cap.lines(), Contains("Not ready for packet\n"));
}

TEST_F(VelkaBusTest, DisconnectIsSilentAndDetachesStubs)
{
    greet();
    auto stub =
        std::dynamic_pointer_cast<test::Pong>(bus.getSession()->getStub(test::typeIdPong(), 1, &test::createPongStub));
    bus.disconnect();
    EXPECT_EQ(errors, 0);
    EXPECT_FALSE(transport.listening());
    transport.takeSent();
    stub->pong(1);
    EXPECT_TRUE(transport.takeSent().empty());
    EXPECT_THAT(cap.lines(), Contains("Attempted send from disconnected stub\n"));
}

TEST_F(VelkaBusTest, ErrorCallbackMayReconnectAtOnce)
{
    bus.connect([this] { ++ups; },
                [this] {
                    ++errors;
                    bus.connect(nullptr, nullptr, nullptr);
                },
                nullptr);
    transport.reportConnected();
    transport.reportReceived(salutation + introduction({test::typeIdPing()}, {}));
    // The unknown instance ends the first connection; the frames after it
    // belonged to that connection and must not reach the next one.
    transport.reportReceived(call(2, 1, 9) + call(2, 2) + salutation);
    EXPECT_EQ(errors, 1);
    EXPECT_TRUE(ping->values.empty());
    transport.reportConnected();
    transport.reportReceived(salutation + introduction({test::typeIdPing()}, {}) + call(2, 3));
    EXPECT_EQ(ping->values, std::vector<int>{3});
}

TEST_F(VelkaBusTest, ImplementationMayEndTheSessionFromInsideACall)
{
    greet();
    ping->onPing = [this](int) { bus.disconnect(); };
    transport.reportReceived(call(2, 1) + call(2, 2));
    EXPECT_EQ(ping->values, std::vector<int>{1});
    EXPECT_EQ(bus.getSession(), nullptr);
}

TEST_F(VelkaBusTest, OneWayTransportNegotiatesLocally)
{
    struct SendOnly : MemoryTransport {
        bool canReceive() const override { return false; }
    } t;
    Bus b(t);
    b.addTransmitType(typeId('1'));
    b.addTransmitType(typeId('2'));
    int up = 0;
    b.connect([&] { ++up; }, nullptr, nullptr);
    t.reportConnected();
    EXPECT_EQ(up, 1);
    EXPECT_TRUE(b.canTransmit(typeId('2')));
    EXPECT_FALSE(t.armedTimer());
    EXPECT_TRUE(t.takeSent().empty());
}

// Two buses talking through the in-memory link: every chunking of the byte
// stream must give the same calls in the same order.
TEST(VelkaBusPairTest, CallsInBothDirectionsInAnyChunking)
{
    const struct {
        const char* what;
        MemoryLink::Chunker chunker;
    } cases[] = {
        {"whole", MemoryLink::whole()},
        {"one byte", MemoryLink::fixed(1)},
        {"seven bytes", MemoryLink::fixed(7)},
        {"random", MemoryLink::random(42, 50)},
    };
    evlog::Capture cap;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryTransport ta, tb;
        MemoryLink link(ta, tb);
        Bus client(ta), server(tb);
        auto service = std::make_shared<test::RecordingPing>();
        server.addReceiveType(test::typeIdPing());
        server.addTransmitType(test::typeIdPong());
        server.addLocalService(test::typeIdPing(), new test::PingSkeleton(service));
        client.addTransmitType(test::typeIdPing());
        client.addReceiveType(test::typeIdPong());
        int ups = 0;
        client.connect([&] { ++ups; }, nullptr, nullptr);
        server.connect([&] { ++ups; }, nullptr, nullptr);
        link.start();
        link.pump(c.chunker);
        ASSERT_EQ(ups, 2);

        auto remote = std::dynamic_pointer_cast<test::Ping>(
            client.getSession()->getStub(test::typeIdPing(), 1, &test::createPingStub));
        auto pong = std::make_shared<test::RecordingPong>();
        remote->subscribe(pong);
        std::vector<int> sent;
        for (int i = -300; i <= 300; i += 7) {
            remote->ping(i * 1000);
            sent.push_back(i * 1000);
        }
        link.pump(c.chunker);
        EXPECT_EQ(service->values, sent);
        ASSERT_EQ(service->subscribers.size(), 1u);
        ASSERT_NE(service->subscribers[0], nullptr);
        service->subscribers[0]->pong(11);
        service->subscribers[0]->pong(-12);
        link.pump(c.chunker);
        EXPECT_EQ(pong->values, (std::vector<int>{11, -12}));

        // The client hangs up: the server hears it, and what it kept of the
        // session is detached.
        std::weak_ptr<test::RecordingPong> pongAlive = pong;
        pong.reset();
        client.disconnect();
        EXPECT_TRUE(pongAlive.expired());
        link.pump(c.chunker);
        EXPECT_EQ(server.getSession(), nullptr);
        cap.clear();
        service->subscribers[0]->pong(13);
        EXPECT_THAT(cap.lines(), Contains("Attempted send from disconnected stub\n"));
    }
}

} // namespace
