// The camera as the launcher runs it, in one process with the board: the
// director from the factory, fed a meeting by the face-detection and
// speaker-tracking stand-ins through the camera's clients, frames through
// video control into image pipeline 0's crop registers. Everything runs on
// virtual time: the scheduler, the stand-ins' timers and the board's frames.
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "camcore/KorvaneDetectorClient.h"
#include "camcore/KorvaneTrackerClient.h"
#include "camcore/LensGeometry.h"
#include "detection_peers/FaceDetectStandIn.h"
#include "detection_peers/VoiceFollowStandIn.h"
#include "director/DirectorFactory.h"
#include "director/Logger.h"
#include "director/NameLabelPainter.h"
#include "director/StateObserver.h"
#include "director/testing/QuietServices.h"
#include "exposure_korvane/exposure_korvane.h"
#include "reactor/Listener.h"
#include "reactor_testing/SimulatedTimers.h"
#include "scenario/Scenario.h"
#include "scenario/ScenarioPlayer.h"
#include "video_control_board.h"

namespace {

using namespace std::chrono_literals;
using detection_peers::FaceDetectStandIn;
using detection_peers::VoiceFollowStandIn;
using Time = std::chrono::milliseconds;

using director::testing::QuietLogger;
using director::testing::QuietObserver;
using director::testing::QuietPainter;

struct OverlayFake : KorvaneDetectorDiagnostics, KorvaneTrackerDiagnostics {
    void setFaceDetections(std::vector<director::ObjectDetectionGlobal> const&) override {}
    void setBodyDetections(std::vector<director::ObjectDetectionGlobal> const&) override {}
    void setMotion(director::BitGrid const&) override {}
    void setAudioPosition(director::AudioPositionEstimate const&) override {}
    void setFarEndVad(bool) override {}
};

// Between the director and video control: keeps each framing with the
// virtual time it was decided at.
struct Decisions : director::VideoControl {
    Decisions(reactortest::SimulatedTimers const& timers, director::VideoControl*& next) : timers(timers), next(next) {}
    void setFraming(director::Framing const& f) override
    {
        made.emplace_back(timers.now(), f);
        next->setFraming(f);
    }
    void setRegionsOfInterest(std::vector<director::RegionOfInterest> const& rois) override
    {
        next->setRegionsOfInterest(rois);
    }
    bool isApplicable(director::Framing const& f) override { return next->isApplicable(f); }
    void setSecondaryFraming(director::Framing const& f) override { next->setSecondaryFraming(f); }

    reactortest::SimulatedTimers const& timers;
    director::VideoControl*& next;
    std::vector<std::pair<Time, director::Framing>> made;
};

class DirectorOnBoard : public camcoretest::VideoControlBoard {
protected:
    void SetUp() override
    {
        VideoControlBoard::SetUp();
        boardtest::shared_sysroot().mkdir("/run");
        boardtest::shared_sysroot().mkdir("/tmp");
        start();
        next = video.get();
        video->setCropReporter([this](int pipeline, int sensor, director::RotatedRectangle const& crop) {
            if (pipeline == 0)
                written.push_back({timers.now(), sensor, crop});
        });
        video->setExposureConfig(Velka::CameraConfig{.exposure_auto = true, .face_exposure = true});
        real.reset(director::DirectorFactory::createStatefulDirector(config(), quiet, scheduler, decisions, observer,
                                                                     painter, nullptr));
        boardBase = board().now();
    }
    void TearDown() override
    {
        detector.reset();
        tracker.reset();
        faces.reset();
        voices.reset();
        real.reset();
        VideoControlBoard::TearDown();
    }

    void startMeeting()
    {
        auto& root = boardtest::shared_sysroot();
        const auto now = [this] { return timers.now(); };
        faces = std::make_unique<FaceDetectStandIn>(reactor, root.path(FaceDetectStandIn::PATH), player,
                                                    config().getPrimaryCamera(), now, start_);
        voices =
            std::make_unique<VoiceFollowStandIn>(reactor, root.path(VoiceFollowStandIn::PATH), player, now, start_);
        faces->start();
        voices->start();
        const velka::TransportLimits limits{.retryDelayMs = 1};
        // Faces also go to face-weighted exposure, as in the application.
        detector = std::make_unique<KorvaneDetectorClient>(
            scheduler, *real, overlay, config(), reactor, root.path(KorvaneDetectorClient::PATH),
            [](face_data const* f, int n) { exposureSetFaceData(f, n); }, [] { return State2A{}; }, limits);
        tracker = std::make_unique<KorvaneTrackerClient>(scheduler, *real, overlay, reactor,
                                                         root.path(KorvaneTrackerClient::PATH), limits);
        detector->delayedConnect();
        tracker->delayedConnect();
        tracker->resume();
    }
    // Virtual time for everything: the stand-ins' timers, the scheduler and
    // the board's frames.
    void advance(Time span)
    {
        for (auto done = 0ms; done < span; done += 10ms) {
            clock.advance(10ms);
            timers.advance(reactor, 10ms);
            reactortest::drain(reactor);
            board().step(boardBase + std::chrono::duration_cast<board::SimTime>(timers.now()));
        }
    }
    // The meeting's time at a virtual time.
    double meetingSeconds(Time t) const { return static_cast<double>((start_ + t).count()) / 1000; }

    struct Written {
        Time at;
        int sensor;
        director::RotatedRectangle crop;
    };

    reactortest::SimulatedTimers timers;
    socklib::Listener reactor{-1};
    QuietLogger quiet;
    QuietPainter painter;
    QuietObserver observer;
    OverlayFake overlay;
    director::VideoControl* next = nullptr;
    Decisions decisions{timers, next};
    std::unique_ptr<director::Director> real;
    // Ben talks from 24 s to 36 s of the meeting.
    Time const start_ = 22s;
    scenario::ScenarioPlayer player{scenario::loadScenario(KV_SCENARIO_DIR "/two_people.scn"), 7};
    std::unique_ptr<FaceDetectStandIn> faces;
    std::unique_ptr<VoiceFollowStandIn> voices;
    std::unique_ptr<KorvaneDetectorClient> detector;
    std::unique_ptr<KorvaneTrackerClient> tracker;
    board::SimTime boardBase{};
    std::vector<Written> written;
};

TEST_F(DirectorOnBoard, TheTalkerReachesPipelineZeroInCropModeAndNothingIsShownInPassthrough)
{
    startMeeting();
    real->start();
    // Passthrough, the start mode: the director decides, the pipeline shows
    // the start-up picture.
    const uint32_t sensorBefore = board().pipeline(0).sensor();
    const director::RotatedRectangle cropBefore = video->currentZeroRollCrop();
    advance(7s);
    ASSERT_FALSE(decisions.made.empty()) << "the director decided nothing";
    EXPECT_TRUE(written.empty());
    EXPECT_EQ(board().pipeline(0).sensor(), sensorBefore);
    EXPECT_EQ(video->currentZeroRollCrop(), cropBefore);

    // Crop mode, as tracking starts it.
    video->setMode(KorvaneVideoControl::CropMode, false);
    const std::size_t decidedBefore = decisions.made.size();
    advance(6500ms);
    ASSERT_FALSE(written.empty());

    // Every decision is in the registers within the time image control may
    // hold a lens switch back (a second for the new lens's focus) and a few
    // frames, unless a newer decision came first.
    int checked = 0;
    for (std::size_t i = decidedBefore; i < decisions.made.size(); ++i) {
        auto const& [at, framing] = decisions.made[i];
        const Time next = i + 1 < decisions.made.size() ? decisions.made[i + 1].first : timers.now();
        const Time bound = at + 1200ms;
        if (next < bound || bound > timers.now())
            continue;
        ++checked;
        bool reached = false;
        for (Written const& w : written)
            if (w.at >= at && w.at <= bound && w.sensor == sensorForLens(framing.getCameraId()) &&
                w.crop.center().distanceTo(framing.toCrop().center()) < 0.05f)
                reached = true;
        EXPECT_TRUE(reached) << "decision at " << at.count() << " ms on " << framing.getCameraId();
    }
    EXPECT_GT(checked, 0);

    // While Ben talks the registers show his face through a tele lens.
    scenario::Person const& ben = player.scenario().people.at(1);
    ASSERT_TRUE(ben.talkingAt(meetingSeconds(timers.now())));
    const int sensor = static_cast<int>(board().pipeline(0).sensor());
    ASSERT_NE(sensor, 0) << "still on the wide lens";
    director::CameraTraits const& camera = config().getCameraByIndex(static_cast<std::size_t>(sensor));
    const director::SensorPosition face =
        player.scenario().facePosition(ben, meetingSeconds(timers.now())).toSensorPosition(camera);
    EXPECT_TRUE(video->currentZeroRollCrop().contains(face))
        << "face at (" << face.x << ", " << face.y << ") on " << camera.cameraId() << ", crop centre ("
        << video->currentZeroRollCrop().center().x << ", " << video->currentZeroRollCrop().center().y << ")";
    real->stop();
}

} // namespace
