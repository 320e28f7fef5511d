#include "velka/session.h"

#include <gtest/gtest.h>

#include "eventlog/capture.h"
#include "eventlog/eventlog.h"
#include "ping.h"

namespace {

using velka::internal::Packet;
using velka::internal::Session;

struct VelkaSessionTest : testing::Test {
    // This side may call Ping and Pong (index 0 and 1) and serves Ping
    // (index 0).
    // Sessions and what hangs on them hold each other until the session
    // ends, as the bus ends every session it starts.
    ~VelkaSessionTest() override
    {
        for (auto& s : made)
            s->endSession();
    }

    std::shared_ptr<Session> make(const Session::Services& services = {})
    {
        return made.emplace_back(
            Session::create([this](const Packet& p) { sent.emplace_back(p.data(), p.data() + p.size()); },
                            {{test::typeIdPing(), 0}, {test::typeIdPong(), 1}}, {{0, test::typeIdPing()}}, services));
    }
    std::vector<std::vector<unsigned char>> sent;
    std::vector<std::shared_ptr<Session>> made;
};

TEST_F(VelkaSessionTest, ServicesGetInstanceIdsInTheOrderAdded)
{
    auto first = std::make_unique<test::PingSkeleton>(std::make_shared<test::RecordingPing>());
    auto second = std::make_unique<test::PingSkeleton>(std::make_shared<test::RecordingPing>());
    auto session = make({{test::typeIdPing(), first.get()}, {test::typeIdPing(), second.get()}});
    EXPECT_EQ(session->getSkeleton(0u, 1u), first.get());
    EXPECT_EQ(session->getSkeleton(0u, 2u), second.get());
    EXPECT_EQ(session->getSkeleton(0u, 3u), nullptr);
    EXPECT_EQ(session->getSkeleton(0u, 0u), nullptr);
    EXPECT_EQ(session->getSkeleton(1u, 1u), nullptr);
    EXPECT_EQ(session->getSkeleton(test::typeIdPong(), 1u), nullptr);
    EXPECT_EQ(session->getSkeletonId(first->targetObject()), 1u);
    EXPECT_EQ(session->getSkeletonId(nullptr), 0u);
    session->endSession();
}

// A call names its skeleton by type index: indexes the receive map lacks,
// far larger ones, and any at all once the session has ended name none.
TEST_F(VelkaSessionTest, CallsFindTheirSkeletonByWhateverIndexesTheReceiveMapHolds)
{
    auto a = std::make_unique<test::PingSkeleton>(std::make_shared<test::RecordingPing>());
    auto b = std::make_unique<test::PingSkeleton>(std::make_shared<test::RecordingPing>());
    auto session = Session::create([](const Packet&) {}, {}, {{2, test::typeIdPing()}, {5000, test::typeIdPong()}},
                                   {{test::typeIdPing(), a.get()}, {test::typeIdPong(), b.get()}});
    const struct {
        unsigned index;
        unsigned instance;
        velka::internal::VelkaSkeleton* found;
    } cases[] = {{2, 1, a.get()}, {2, 2, nullptr}, {2, 0, nullptr},    {0, 1, nullptr},
                 {1, 1, nullptr}, {3, 1, nullptr}, {5000, 1, b.get()}, {4999, 1, nullptr}};
    for (const auto& c : cases)
        EXPECT_EQ(session->getSkeleton(c.index, c.instance), c.found) << c.index << " " << c.instance;
    session->endSession();
    EXPECT_EQ(session->getSkeleton(2u, 1u), nullptr);
    EXPECT_EQ(session->getSkeleton(5000u, 1u), nullptr);
}

TEST_F(VelkaSessionTest, StubsAreCachedPerTypeAndInstance)
{
    auto session = make();
    auto a = session->getStub(test::typeIdPong(), 4, &test::createPongStub);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(session->getStub(test::typeIdPong(), 4, &test::createPongStub), a);
    EXPECT_NE(session->getStub(test::typeIdPong(), 5, &test::createPongStub), a);
    // Served here but not transmitted: the peer does not serve it.
    EXPECT_EQ(session->getStub(std::string(32, 'Z'), 1, &test::createPongStub), nullptr);
    EXPECT_TRUE(session->canTransmit(test::typeIdPong()));
    EXPECT_FALSE(session->canReceive(test::typeIdPong()));
    EXPECT_TRUE(session->canReceive(test::typeIdPing()));

    std::dynamic_pointer_cast<test::Pong>(a)->pong(-5);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (std::vector<unsigned char>{0x01, 0x04, 0x01, 0x45}));
}

TEST_F(VelkaSessionTest, SameObjectPassedTwiceTravelsUnderOneId)
{
    auto session = make();
    auto ping = std::dynamic_pointer_cast<test::Ping>(session->getStub(test::typeIdPing(), 1, &test::createPingStub));
    auto pong = std::make_shared<test::RecordingPong>();
    auto other = std::make_shared<test::RecordingPong>();
    ping->subscribe(pong);
    ping->subscribe(pong);
    ping->subscribe(other);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], (std::vector<unsigned char>{0x00, 0x01, 0x01, 0x01}));
    EXPECT_EQ(sent[1], sent[0]);
    EXPECT_EQ(sent[2], (std::vector<unsigned char>{0x00, 0x01, 0x01, 0x02}));
    EXPECT_NE(session->getSkeleton(test::typeIdPong(), 2), nullptr);
    EXPECT_EQ(session->getSkeleton(test::typeIdPong(), 3), nullptr);
}

// One implementation object with two bases is one object to the peer,
// whichever base it was handed over as.
TEST_F(VelkaSessionTest, ObjectsAreKnownByTheirCompleteAddress)
{
    struct Both : test::Ping, test::Pong {
        void subscribe(std::shared_ptr<test::Pong>) override {}
        void ping(int) override {}
        void pong(int) override {}
    };
    auto both = std::make_shared<Both>();
    test::PingSkeleton asPing(std::shared_ptr<test::Ping>(both, both.get()));
    test::PongSkeleton asPong(std::shared_ptr<test::Pong>(both, both.get()));
    EXPECT_EQ(asPing.targetObject(), asPong.targetObject());
    EXPECT_EQ(asPing.targetObject(), static_cast<const void*>(both.get()));
    test::PongSkeleton empty(nullptr);
    EXPECT_EQ(empty.targetObject(), nullptr);
}

TEST_F(VelkaSessionTest, EndingDetachesStubsAndDeletesArgumentSkeletons)
{
    auto service = std::make_unique<test::PingSkeleton>(std::make_shared<test::RecordingPing>());
    std::weak_ptr<Session> watch;
    std::shared_ptr<test::Ping> ping;
    std::weak_ptr<test::RecordingPong> pongAlive;
    {
        auto session = Session::create([](const Packet&) {}, {{test::typeIdPing(), 0}, {test::typeIdPong(), 1}},
                                       {{0, test::typeIdPing()}}, {{test::typeIdPing(), service.get()}});
        watch = session;
        ping = std::dynamic_pointer_cast<test::Ping>(session->getStub(test::typeIdPing(), 1, &test::createPingStub));
        auto pong = std::make_shared<test::RecordingPong>();
        pongAlive = pong;
        ping->subscribe(pong);
        session->endSession();
    }
    // Nothing refers to the session any more, and the skeleton that kept the
    // handed-over object alive is gone.
    EXPECT_TRUE(watch.expired());
    EXPECT_TRUE(pongAlive.expired());
    sent.clear();
    evlog::Capture cap;
    ping->ping(3);
    ping->subscribe(std::make_shared<test::RecordingPong>());
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(cap.lines(), (std::vector<std::string>{"Attempted send from disconnected stub\n",
                                                     "Attempted send from disconnected stub\n"}));

    // The service survives and starts again from id 1 in the next session.
    auto next = make({{test::typeIdPing(), service.get()}});
    EXPECT_EQ(next->getSkeleton(0u, 1u), service.get());
    next->endSession();
}

TEST_F(VelkaSessionTest, StubCacheStaysBoundedWhateverIdsThePeerNames)
{
    auto session = make();
    std::vector<std::shared_ptr<velka::internal::VelkaStub>> held;
    for (unsigned id = 1; id <= 10 * Session::maxCachedStubs; ++id) {
        auto stub = session->getStub(test::typeIdPong(), id, &test::createPongStub);
        ASSERT_NE(stub, nullptr) << id;
        if (id <= 3)
            held.push_back(stub);
    }
    // Stubs still held by someone stay in the cache and stay attached.
    for (unsigned id = 1; id <= 3; ++id)
        EXPECT_EQ(session->getStub(test::typeIdPong(), id, &test::createPongStub), held[id - 1]);
    for (auto& stub : held)
        EXPECT_TRUE(stub->attached());

    // When every cached stub is in use a new id is refused, not cached.
    for (unsigned id = 1000; held.size() < Session::maxCachedStubs; ++id)
        held.push_back(session->getStub(test::typeIdPong(), id, &test::createPongStub));
    evlog::Capture cap;
    EXPECT_EQ(session->getStub(test::typeIdPong(), 99999, &test::createPongStub), nullptr);
    EXPECT_TRUE(cap.contains("Too many remote objects"));
    session->endSession();
    for (auto& stub : held)
        EXPECT_FALSE(stub->attached());
}

} // namespace
