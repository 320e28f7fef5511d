// The stand-ins and the camera's clients together, on virtual time: what a
// scenario makes the services report reaches the director as the scenario
// player says it should, and the clients find services that go and come
// back.
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camcore/KorvaneDetectorClient.h"
#include "camcore/KorvaneFramingDecisionLogger.h"
#include "camcore/KorvaneTrackerClient.h"
#include "detection_peers/FaceDetectStandIn.h"
#include "detection_peers/VoiceFollowStandIn.h"
#include "director/DirectorFactory.h"
#include "director/EventClockScheduler.h"
#include "director/Logger.h"
#include "director/NameLabelPainter.h"
#include "director/NullDirector.h"
#include "director/ProductProfiles.h"
#include "director/SimulatedEventClock.h"
#include "director/StateObserver.h"
#include "director/VideoControl.h"
#include "director/testing/QuietServices.h"
#include "eventlog/capture.h"
#include "logging/log.h"
#include "reactor/Listener.h"
#include "reactor_testing/SimulatedTimers.h"
#include "scenario/Scenario.h"
#include "testsupport/sysroot_fixture.h"

namespace {

using namespace std::chrono_literals;
using detection_peers::FaceDetectStandIn;
using detection_peers::VoiceFollowStandIn;
using Time = std::chrono::milliseconds;

// Everything the director is handed, with the virtual time it arrived at.
struct DirectorFake : director::detail::NullDirector {
    struct Audio {
        director::AudioPositionEstimate estimate;
        // In the order fdVad, tdVad, se, feVad, camMoving, ud; the tests compare the whole list
        // and read fdVad as index 0.
        std::vector<bool> flags;
    };
    explicit DirectorFake(reactortest::SimulatedTimers const& timers) : timers(timers) {}
    void onFaceDetect(std::vector<director::ObjectDetectionGlobal> const& f) override
    {
        // Batches are collected per arrival time, so two at the same virtual instant show up as a
        // list of two instead of one overwriting the other.
        faces[timers.now()].push_back(f);
    }
    void onMotionReport(director::BitGrid const& grid, director::Framing const&) override
    {
        motion[timers.now()].push_back(grid);
    }
    void on_incoming_audio_tracking_data(director::AudioPositionEstimate* e, bool fdVad, bool tdVad, bool se,
                                         bool feVad, bool camMoving, bool ud) override
    {
        // The estimate is copied out, so the record does not depend on the pointer after the call.
        audio[timers.now()].push_back({*e, {fdVad, tdVad, se, feVad, camMoving, ud}});
    }
    void set_framing_decision_listener(director::FramingDecisionListener* l) override { listener = l; }

    reactortest::SimulatedTimers const& timers;
    std::map<Time, std::vector<std::vector<director::ObjectDetectionGlobal>>> faces;
    std::map<Time, std::vector<director::BitGrid>> motion;
    std::map<Time, std::vector<Audio>> audio;
    director::FramingDecisionListener* listener = nullptr;
};

// The clients need somewhere to send diagnostics; these tests do not look at them.
struct OverlayFake : KorvaneDetectorDiagnostics, KorvaneTrackerDiagnostics {
    void setFaceDetections(std::vector<director::ObjectDetectionGlobal> const&) override {}
    void setBodyDetections(std::vector<director::ObjectDetectionGlobal> const&) override {}
    void setMotion(director::BitGrid const&) override {}
    void setAudioPosition(director::AudioPositionEstimate const&) override {}
    void setFarEndVad(bool) override {}
};

class ScenarioThroughClients : public ::testing::Test {
protected:
    ScenarioThroughClients()
    {
        // A static local, so the logging setup runs once per process however many tests build the
        // fixture. The comma expression supplies the value to store.
        static const bool logReady = (Log_globInitOnce(), true);
        (void)logReady;
        root.mkdir("/run");
        root.mkdir("/tmp");
    }
    ~ScenarioThroughClients() override
    {
        // Clients go before the services, so that none loses its service and tries to reconnect
        // during teardown.
        detector.reset();
        tracker.reset();
        faces.reset();
        voices.reset();
    }

    void startFaces()
    {
        faces = std::make_unique<FaceDetectStandIn>(reactor, root.path(FaceDetectStandIn::PATH), player, camera(),
                                                    now(), start);
        faces->start();
        faceOrigin = timers.now();
    }
    void startVoices()
    {
        voices =
            std::make_unique<VoiceFollowStandIn>(reactor, root.path(VoiceFollowStandIn::PATH), player, now(), start);
        voices->start();
        voiceOrigin = timers.now();
    }
    void startClients()
    {
        velka::TransportLimits const limits{.retryDelayMs = 1};
        detector = std::make_unique<KorvaneDetectorClient>(
            scheduler, director, overlay, director::korvaneConfig(), reactor, root.path(KorvaneDetectorClient::PATH),
            [](face_data const*, int) {}, [] { return State2A{}; }, limits);
        tracker = std::make_unique<KorvaneTrackerClient>(scheduler, director, overlay, reactor,
                                                         root.path(KorvaneTrackerClient::PATH), limits);
        // Connecting is left to the scheduler: the tests count on the detector arriving after
        // about 5 s and the tracker after about 6 s of virtual time.
        detector->delayedConnect();
        tracker->delayedConnect();
        tracker->resume();
    }
    // Moves the scheduler's clock and the reactor's timers together in 10 ms steps. Draining after
    // each step delivers what was sent in it before virtual time moves on, so arrival times match
    // tick times. A span that is no multiple of 10 ms is rounded up: 25 ms takes three steps, 30
    // ms.
    void advance(Time span)
    {
        for (auto done = 0ms; done < span; done += 10ms) {
            clock.advance(10ms);
            timers.advance(reactor, 10ms);
            reactortest::drain(reactor);
        }
    }
    detection_peers::ScenarioClock::Now now()
    {
        return [this] { return timers.now(); };
    }
    static director::CameraTraits const& camera() { return director::korvaneConfig().getPrimaryCamera(); }
    static scenario::Scenario twoPeople() { return scenario::loadScenario(KV_SCENARIO_DIR "/two_people.scn"); }

    testsupport::TempSysroot root;
    evlog::Capture log;
    reactortest::SimulatedTimers timers;
    socklib::Listener reactor{-1};
    director::SimulatedEventClock clock;
    director::EventClockScheduler scheduler{clock};
    DirectorFake director{timers};
    OverlayFake overlay;
    // Ben talks from 24 s to 36 s.
    Time const start = 22s;
    scenario::ScenarioPlayer player{twoPeople(), 7};
    std::unique_ptr<FaceDetectStandIn> faces;
    std::unique_ptr<VoiceFollowStandIn> voices;
    Time faceOrigin{};
    Time voiceOrigin{};
    std::unique_ptr<KorvaneDetectorClient> detector;
    std::unique_ptr<KorvaneTrackerClient> tracker;
};

TEST_F(ScenarioThroughClients, TheDirectorGetsWhatTheScenarioPlayerSaysTheServicesSee)
{
    startFaces();
    startVoices();
    startClients();
    // From 22 s this reaches scenario time 34 s, so Ben is already talking when the tracker
    // connects at about 28 s.
    advance(12s);

    // Faces from 5 s on, when the detector client connects, every tenth of a
    // second, each batch as the player places it.
    ASSERT_GE(director.faces.size(), 60u) << log.text();
    // Some 7 s of connected time at ten ticks a second gives about 70 batches; the bound of 60
    // leaves room for the connection.
    for (auto const& [at, batches] : director.faces) {
        ASSERT_EQ(batches.size(), 1u) << at.count();
        EXPECT_EQ(batches[0], player.faces(start + (at - faceOrigin), camera())) << at.count();
    }
    // Without this, an empty map would pass the loop below with nothing compared.
    ASSERT_FALSE(director.motion.empty());
    for (auto const& [at, grids] : director.motion)
        EXPECT_EQ(grids.at(0).get_cells(), player.motion(start + (at - faceOrigin), camera()).get_cells());

    // Sound from 6 s on, with the lost estimates missing; while Ben talks
    // the direction is his.
    ASSERT_GE(director.audio.size(), 40u);
    // Counts the samples that fall in Ben's talk, so that the direction checks cannot pass by
    // never being reached.
    std::size_t heardBen = 0;
    scenario::Person const& ben = player.scenario().people.at(1);
    for (auto const& [at, samples] : director.audio) {
        ASSERT_EQ(samples.size(), 1u);
        Time const t = start + (at - voiceOrigin);
        std::optional<scenario::AudioSample> const expected = player.audio(t);
        // No value here means the scenario drops this estimate, and tick should have sent nothing.
        ASSERT_TRUE(expected) << "an estimate the scenario loses arrived at " << t.count();
        EXPECT_EQ(samples[0].estimate, expected->estimate);
        // camMoving, the fifth flag, is expected to be false throughout.
        EXPECT_EQ(samples[0].flags, (std::vector<bool>{expected->fdVad, expected->tdVad, expected->se, expected->feVad,
                                                       false, expected->ud}));
        double const seconds = static_cast<double>(t.count()) / 1000;
        if (ben.talkingAt(seconds)) {
            ++heardBen;
            // Held to a tolerance, since an estimate need not point exactly at the face.
            EXPECT_NEAR(samples[0].estimate.azimuth(), player.scenario().facePosition(ben, seconds).azimuth(), 10.0);
            EXPECT_TRUE(samples[0].flags[0]);
        }
    }
    // About 6 s of connected talk gives at most some 60 samples; the bound allows for lost
    // estimates.
    EXPECT_GT(heardBen, 30u);
}

TEST_F(ScenarioThroughClients, FramingDecisionsAskTheDetectionServiceForTheirSnapshots)
{
    // The marker is in place before the logger is built, which is then expected to register itself
    // as the director's listener.
    root.write(KorvaneFramingDecisionLogger::MARKER, "");
    startFaces();
    startClients();
    KorvaneFramingDecisionLogger logger(director, *detector);
    ASSERT_EQ(director.listener, &logger);
    director::Framing const decision = director::Framing::fullOverview(camera());
    // One decision while the service is not reached yet, two once it is.
    logger.onFramingDecision(decision);
    // Takes the run just past the detector's connection at 5 s.
    advance(5100ms);
    logger.onFramingDecision(decision);
    logger.onFramingDecision(decision);
    // Gives the two new requests time to reach the service.
    advance(100ms);
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // Snapshot 0000 was asked for before the service could be reached, so this also checks that an
    // early request is kept and delivered ahead of the later ones.
    EXPECT_EQ(faces->heard().parameters, (Pairs{{"snapshot", "/tmp/framing/0000.jpg"},
                                                {"snapshot", "/tmp/framing/0001.jpg"},
                                                {"snapshot", "/tmp/framing/0002.jpg"}}));
    for (const char* entry : {"/tmp/framing/0000.log", "/tmp/framing/0001.log", "/tmp/framing/0002.log"})
        EXPECT_TRUE(root.exists(entry)) << entry;
}

TEST_F(ScenarioThroughClients, StandInsThatStopAndStartAgainAreFoundAgainAtTheClientsTimes)
{
    startFaces();
    startVoices();
    startClients();
    // Long enough for both connections, at about 5 s and 6 s.
    advance(7s);
    ASSERT_TRUE(faces->subscribed());
    ASSERT_TRUE(voices->subscribed());

    // Both services die at once and come back a second later.
    Time const died = timers.now();
    faces.reset();
    voices.reset();
    advance(1s);
    startFaces();
    startVoices();
    advance(3800ms);
    // 1 s + 3.8 s is 4.8 s after the stop, short of the detector's 5 s, although the service has
    // been back for most of that time.
    EXPECT_FALSE(faces->subscribed());
    advance(400ms);
    // At 5.2 s the detector has returned, while the tracker, due at 6 s, has not.
    EXPECT_TRUE(faces->subscribed()) << log.text();
    EXPECT_FALSE(voices->subscribed());
    advance(1000ms);
    // Now 6.2 s after the stop.
    EXPECT_TRUE(voices->subscribed());
    EXPECT_EQ(faces->heard().subscriptions, 1);
    EXPECT_EQ(voices->heard().subscriptions, 1);

    // Nothing while the services were away, and one batch a tick after.
    auto const firstAfter = [&](auto const& arrivals) { return arrivals.upper_bound(died)->first; };
    // firstAfter takes the first key strictly later than died and dereferences it, so it needs at
    // least one arrival after the stop.
    EXPECT_GE(firstAfter(director.faces), died + 5s);
    EXPECT_GE(firstAfter(director.audio), died + 6s);
    for (auto const& [at, batches] : director.faces)
        EXPECT_EQ(batches.size(), 1u) << at.count();
    for (auto const& [at, samples] : director.audio)
        EXPECT_EQ(samples.size(), 1u) << at.count();
    EXPECT_EQ(detector->get_status(), "connected: true standby: false");
}

using director::testing::QuietLogger;
using director::testing::QuietObserver;
using director::testing::QuietPainter;

// The framings the director hands to the video pipeline, with the virtual
// time they came at.
struct Screen : director::VideoControl {
    explicit Screen(reactortest::SimulatedTimers const& timers) : timers(timers) {}
    // Virtual time only moves forward, so shown stays in time order, which the search in at relies
    // on.
    void setFraming(director::Framing const& f) override { shown.emplace_back(timers.now(), f); }
    void setSecondaryFraming(director::Framing const&) override {}
    void setRegionsOfInterest(std::vector<director::RegionOfInterest> const&) override {}

    // The framing on screen at t.
    director::Framing const* at(Time t) const
    {
        // Ends up as the last entry not later than t, or null before the first. With framings at 8
        // s and 9 s, 8.5 s gives the one from 8 s. The pointer holds only until shown grows.
        director::Framing const* current = nullptr;
        for (auto const& [when, framing] : shown)
            if (when <= t)
                current = &framing;
        return current;
    }

    reactortest::SimulatedTimers const& timers;
    std::vector<std::pair<Time, director::Framing>> shown;
};

// The same meeting into the director the camera runs.
class ScenarioIntoDirector : public ScenarioThroughClients {
protected:
    ScenarioIntoDirector()
    {
        root.mkdir("/config/sysconfig");
        // The factory returns a raw pointer, which real takes over.
        real.reset(director::DirectorFactory::createStatefulDirector(director::korvaneConfig(), quiet, scheduler,
                                                                     screen, observer, painter, nullptr));
    }
    ~ScenarioIntoDirector() override
    {
        // The clients refer to *real, a member of this class that is gone by the time the base
        // destructor runs, so they must be released here. The base's own resets then find nothing
        // to do.
        detector.reset();
        tracker.reset();
    }
    // Differs from startClients in handing the clients the real director in place of the fake.
    void startClientsOnTheRealDirector()
    {
        velka::TransportLimits const limits{.retryDelayMs = 1};
        detector = std::make_unique<KorvaneDetectorClient>(
            scheduler, *real, overlay, director::korvaneConfig(), reactor, root.path(KorvaneDetectorClient::PATH),
            [](face_data const*, int) {}, [] { return State2A{}; }, limits);
        tracker = std::make_unique<KorvaneTrackerClient>(scheduler, *real, overlay, reactor,
                                                         root.path(KorvaneTrackerClient::PATH), limits);
        detector->delayedConnect();
        tracker->delayedConnect();
        tracker->resume();
    }

    QuietLogger quiet;
    QuietPainter painter;
    QuietObserver observer;
    Screen screen{timers};
    // Declared last and so destroyed first, while the screen, observer and painter it was given
    // still exist.
    std::unique_ptr<director::Director> real;
};

TEST_F(ScenarioIntoDirector, TheTalkerIsFramedAndTheDecisionsAreLoggedWithTheirSnapshots)
{
    root.write(KorvaneFramingDecisionLogger::MARKER, "");
    startFaces();
    startVoices();
    startClientsOnTheRealDirector();
    KorvaneFramingDecisionLogger logger(*real, *detector);
    // Started after the logger is attached, so the first decision is recorded too and the
    // numbering below begins at 0.
    real->start();
    // From 22 s of the meeting: Ben talks from 24 s to 36 s.
    advance(14s);

    scenario::Person const& ben = player.scenario().people.at(1);
    bool framed = false;
    // These are screen times: 8 s to 14 s is scenario time 30 s to 36 s, the later half of Ben's
    // talk. One match among the samples is enough.
    for (Time t = 8s; t <= 14s; t += 500ms) {
        director::Framing const* shown = screen.at(t);
        double const seconds = static_cast<double>((start + t - faceOrigin).count()) / 1000;
        // Nothing may be shown yet, hence the null test. The field-of-view limit keeps a wide view
        // that merely contains Ben from counting as framing him.
        if (shown && !shown->isOutsideFrame(player.scenario().facePosition(ben, seconds), 1.0f, 1.0f) &&
            shown->getCameraTraits().fixedHfov() < 60)
            framed = true;
    }
    EXPECT_TRUE(framed) << screen.shown.size() << " framings shown";

    // Every decision asked the service for its picture, and its record is
    // there beside it.
    std::vector<std::pair<std::string, std::string>> const& asked = faces->heard().parameters;
    // An empty list would let the loop below pass without checking a decision.
    ASSERT_FALSE(asked.empty());
    for (std::size_t n = 0; n < asked.size(); ++n) {
        // The number is padded to four digits: n = 7 gives /tmp/framing/0007, shared by the
        // picture and its record.
        std::string const name = fmt::format("/tmp/framing/{:04}", n);
        EXPECT_EQ(asked[n], (std::pair<std::string, std::string>{"snapshot", name + ".jpg"}));
        EXPECT_TRUE(root.exists(name + ".log")) << name;
    }
    // Stopped while the logger, a local, and the clients are still alive.
    real->stop();
}

} // namespace
