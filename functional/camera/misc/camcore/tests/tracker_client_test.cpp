#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "client_fixture.h"
#include "velka/unix_domain_server_transport.h"

namespace {

using namespace camcoretest;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

class FakeTrackerService {
public:
    struct Heard : Velka::KorvaneVoiceFollower {
        void subscribe_tracking(std::shared_ptr<Velka::KorvaneSpeakerObserver> o) override
        {
            observer = std::move(o);
            ++subscriptions;
        }
        void unsubscribe() override { ++unsubscriptions; }
        void set_far_end_vad(bool active) override { farEndVad.push_back(active); }
        void record_audio(int seconds, int channel) override { recordings.emplace_back(seconds, channel); }

        std::shared_ptr<Velka::KorvaneSpeakerObserver> observer;
        int subscriptions = 0;
        int unsubscriptions = 0;
        std::vector<bool> farEndVad;
        std::vector<std::pair<int, int>> recordings;
    };

    FakeTrackerService(socklib::Listener& reactor, std::string const& path, bool compatible = true)
        : transport_(reactor, path), bus_(transport_)
    {
        bus_.addReceiveType(velka::internal::typeIdKorvaneVoiceFollower());
        if (compatible)
            bus_.addTransmitType(velka::internal::typeIdKorvaneSpeakerObserver());
        bus_.addLocalService(velka::internal::typeIdKorvaneVoiceFollower(),
                             new velka::internal::KorvaneVoiceFollowerSkeleton(heard));
        bus_.connect([] {}, [] {}, [] {});
    }
    ~FakeTrackerService()
    {
        heard->observer.reset();
        bus_.disconnect();
    }

    std::shared_ptr<Heard> heard = std::make_shared<Heard>();

private:
    velka::UnixDomainServerTransport transport_;
    velka::Bus bus_;
};

class TrackerClient : public ClientTest {
protected:
    TrackerClient()
    {
        logging::getLogger("KorvaneTrackerClient").enableDebugLevel(1);
        client = std::make_unique<KorvaneTrackerClient>(scheduler, director, overlay, reactor, socket(), limits());
    }
    ~TrackerClient() override { client.reset(); }
    std::string socket() const { return root.path(KorvaneTrackerClient::PATH); }
    std::unique_ptr<FakeTrackerService> startService(bool compatible = true)
    {
        return std::make_unique<FakeTrackerService>(reactor, socket(), compatible);
    }

    std::unique_ptr<KorvaneTrackerClient> client;
};

TEST_F(TrackerClient, ConnectsSixSecondsAfterStartInStandbyAndSubscribesOnlyWhenResumed)
{
    EXPECT_EQ(client->get_status(), "connected: false standby: true muted: false");
    auto service = startService();
    client->delayedConnect();
    advance(5950ms);
    EXPECT_EQ(count("Connecting..."), 0u);
    advance(100ms);
    EXPECT_EQ(count("Connected"), 1u) << log.text();
    EXPECT_EQ(count("Standby - not subscribing"), 1u);
    EXPECT_EQ(service->heard->subscriptions, 0);
    client->resume();
    advance(50ms);
    EXPECT_EQ(count("Subscribing"), 1u);
    ASSERT_EQ(service->heard->subscriptions, 1);
    service->heard->observer->on_speaker(10, 5, 2, 0.7f, true, false, true, false, true, false);
    advance(50ms);
    ASSERT_EQ(director.audio.size(), 1u);
    EXPECT_EQ(director.audio[0].flags, (std::vector<bool>{true, false, true, false, false, true}));
    EXPECT_FLOAT_EQ(director.audio[0].estimate.azimuth(), 10);
}

TEST_F(TrackerClient, ComesBackSixSecondsAfterALossAndSubscribesAtOnceWhenResumedMeanwhile)
{
    auto service = startService();
    client->delayedConnect();
    advance(6100ms);
    ASSERT_TRUE(client->isConnected());
    log.clear();
    service.reset();
    advance(50ms);
    EXPECT_EQ(count("Disconnected"), 1u) << log.text();
    client->resume();
    service = startService();
    advance(5900ms);
    EXPECT_EQ(count("Connecting..."), 0u);
    advance(200ms);
    EXPECT_EQ(count("Connecting..."), 1u);
    EXPECT_EQ(service->heard->subscriptions, 1);
    EXPECT_EQ(count("Subscribing"), 0u);
    advance(60s);
    EXPECT_EQ(service->heard->subscriptions, 1);
    EXPECT_EQ(count("Connecting..."), 1u);
}

TEST_F(TrackerClient, AnIncompatibleServiceIsLeftOnceAndNeverTriedAgain)
{
    auto service = startService(false);
    client->delayedConnect();
    advance(7s);
    EXPECT_EQ(count("Incompatibility detected. Disconnecting..."), 1u) << log.text();
    advance(120s);
    EXPECT_EQ(count("Connecting..."), 1u);
    EXPECT_FALSE(client->isConnected());
}

TEST_F(TrackerClient, TheOverlayShowsThePositionAsTheDirectorCorrectedIt)
{
    director.correction = 0.25f;
    client->on_speaker(-20, 3, 1.5f, 0.5f, true, true, false, false, false, true);
    ASSERT_EQ(overlay.audio.size(), 1u);
    EXPECT_FLOAT_EQ(overlay.audio[0].quality(), 0.75f);
    EXPECT_EQ(count("on_speaker (az=float('-20'), el=float('3'), di=float('1.5'), qa=float('0.5'), fdVad=true, "
                    "tdVad=true, se=false, feVad=false, camMoving=false, ud=false, se=true, mp=true)"),
              1u)
        << log.text();
}

TEST_F(TrackerClient, MutedPositionsAreDiscardedButUltrasoundStillArrives)
{
    std::vector<float> levels;
    client->set_ultrasound_listener([&](float l) { levels.push_back(l); });
    client->setMuted(true);
    client->on_speaker(1, 2, 3, 0.5f, true, true, true, true, true, true);
    client->on_ultrasound_level(42);
    EXPECT_TRUE(director.audio.empty());
    EXPECT_TRUE(overlay.audio.empty());
    EXPECT_EQ(count("on_speaker"), 0u);
    EXPECT_EQ(levels, std::vector<float>{42});
    EXPECT_EQ(client->get_status(), "connected: false standby: true muted: true");
}

TEST_F(TrackerClient, NonFiniteValuesAreRefusedWithOneLinePerKind)
{
    std::vector<float> levels;
    client->set_ultrasound_listener([&](float l) { levels.push_back(l); });
    for (int i = 0; i < 3; ++i) {
        client->on_speaker(nan, 0, 2, 0.5f, true, true, true, false, false, false);
        client->on_speaker(0, 0, std::numeric_limits<float>::infinity(), 0.5f, true, true, true, false, false, false);
        client->on_speaker(0, 0, 2, nan, true, true, true, false, false, false);
        client->on_ultrasound_level(nan);
    }
    client->on_speaker(5, 0, 2, 0.5f, true, true, true, false, false, false);
    client->on_ultrasound_level(7);
    EXPECT_EQ(director.audio.size(), 1u);
    EXPECT_EQ(overlay.audio.size(), 1u);
    EXPECT_EQ(levels, std::vector<float>{7});
    EXPECT_EQ(count("Refused a speaker position"), 1u) << log.text();
    EXPECT_EQ(count("Refused an ultrasound level"), 1u);
}

TEST_F(TrackerClient, RequestsWhileAwayAreDroppedAndWhileConnectedReachTheServiceAndTheOverlay)
{
    client->set_far_end_vad(true);
    client->recordAudio(10, 0);
    EXPECT_TRUE(overlay.farEndVad.empty());
    auto service = startService();
    client->delayedConnect();
    advance(6100ms);
    client->set_far_end_vad(true);
    client->recordAudio(10, 0);
    // A line of its own kind in the same five seconds would be held back.
    advance(5s);
    client->recordAudio(5, 3);
    advance(50ms);
    EXPECT_EQ(service->heard->farEndVad, std::vector<bool>{true});
    EXPECT_EQ(overlay.farEndVad, std::vector<bool>{true});
    EXPECT_EQ(service->heard->recordings, (std::vector<std::pair<int, int>>{{10, 0}, {5, 3}}));
    EXPECT_EQ(count("Recording  mic audio duration=10 sec, channel=A"), 1u) << log.text();
    EXPECT_EQ(count("Recording  mic audio duration=5 sec, channel=3"), 1u);
}

// The codec decides how often tracking starts and stops and how often it
// asks for a recording: every request still reaches the service, and each
// kind of line is written once in five seconds, then with the number held
// back.
TEST_F(TrackerClient, ACodecThatTogglesTrackingAndRecordsInALoopGetsAFewLines)
{
    auto service = startService();
    client->delayedConnect();
    advance(6100ms);
    ASSERT_EQ(count("Connected"), 1u) << log.text();
    log.clear();
    constexpr int flood = 1000;
    for (int i = 0; i < flood; ++i) {
        client->resume();
        client->standby();
        client->recordAudio(10, 0);
    }
    advance(50ms);
    EXPECT_EQ(service->heard->subscriptions, flood);
    EXPECT_EQ(service->heard->unsubscriptions, flood);
    EXPECT_EQ(service->heard->recordings.size(), size_t(flood));
    EXPECT_EQ(count("Subscribing"), 1u);
    EXPECT_EQ(count("Unsubscribing"), 1u);
    EXPECT_EQ(count("Recording  mic audio"), 1u);
    EXPECT_LE(log.lines().size(), 3u) << log.text().substr(0, 1000);

    advance(5s);
    client->resume();
    client->recordAudio(5, 3);
    advance(50ms);
    EXPECT_EQ(count("KorvaneTrackerClient: Subscribing: 999 similar lines suppressed\n"), 1u) << log.text();
    EXPECT_EQ(count("KorvaneTrackerClient: Recording mic audio: 999 similar lines suppressed\n"), 1u);
    EXPECT_EQ(count("Recording  mic audio duration=5 sec, channel=3"), 1u);
}

} // namespace
