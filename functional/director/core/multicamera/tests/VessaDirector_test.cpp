/*
 * Runs the two-camera director and its debugger against simulated cameras, a delayed video switch
 * and virtual time. Most tests call start(), which selects a camera at once, then advance the
 * clock and read the results from the log, the observer and the switch's record. Where the outside
 * shows too little, a helper opens the director's own members, so a test can set a state or call
 * one step directly. Scenario tests use play(), which feeds sound and faces while it moves the
 * clock.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "MultiCameraRig.h"
#include "director/ProductProfiles.h"
#include "director/VessaDebugger.h"
#include "scenario/Scenario.h"

namespace director::detail {

// A view into a live director: the members are references, so reading them gives the current value
// and writing them changes the director. It must not be used after the director is gone.
struct VessaDirectorInternals {
    explicit VessaDirectorInternals(VessaDirector& d)
        : director(d), callIsStarting(d.callIsStarting), cameraL(d.cameraL), cameraR(d.cameraR),
          switchCounter(d.switchCounter), activeCamera(d.activeCamera), state(d.state)
    {
    }

    bool isWidescopeRequired() const { return director.isWidescopeRequired(); }
    void switchToCamera(Camera& camera) { director.switchToCamera(camera); }
    bool elevationWithinWhiteboardRegion(float elevation, Camera const& camera) const
    {
        return director.elevationWithinWhiteboardRegion(elevation, camera);
    }
    Framing generateRapidSwitchingCrop(std::deque<Switch> const& switches, Camera const& camera) const
    {
        return director.generateRapidSwitchingCrop(switches, camera);
    }

    VessaDirector& director;
    bool& callIsStarting;
    Camera& cameraL;
    Camera& cameraR;
    VideoSwitchCounter& switchCounter;
    // A reference to the pointer itself, so it follows the director when another camera becomes
    // active.
    Camera*& activeCamera;
    State& state;
};

namespace {

using namespace std::chrono_literals;
using testing::MultiCameraRig;

// Counts whole lines that are equal, where countPrefix() would also take longer lines with the
// same start.
std::size_t countLines(testing::RecordingLogger const& log, std::string const& line)
{
    return static_cast<std::size_t>(std::count(log.lines.begin(), log.lines.end(), line));
}

struct VessaDirectorTest : ::testing::Test, MultiCameraRig {
    // The rig keeps a reference to the configuration, so that object has to outlive the fixture.
    VessaDirectorTest() : MultiCameraRig(vessaConfig()) {}
};

TEST_F(VessaDirectorTest, StartsInWidescopeOnTheLeftCameraAndWaitsForTheCodec)
{
    EXPECT_EQ(director->get_director_state(), State::Startup);
    director->start();
    // Nothing has advanced yet: the state change and the selection both happen inside start().
    EXPECT_EQ(observer.states, std::vector<State>{State::Widescope});
    ASSERT_EQ(videoSwitch.selectionLog.size(), 1u);
    EXPECT_EQ(videoSwitch.selectionLog[0].camera, 'L');
    EXPECT_TRUE(testing::hasLine(log, "D:NewDirectorState: Startup => Widescope (Green),"));

    advance(150ms);
    EXPECT_TRUE(testing::hasLine(log, "D:Status log: Waiting for codec to switch to source L"));
    // The codec follows after 300 ms; the director waits 400 ms more.
    advance(500ms);
    // At 650 ms the wait of 300 + 400 ms is still running; at 850 ms it is over and the state
    // lines appear.
    EXPECT_EQ(testing::countPrefix(log, "X:CurrentState("), 0u);
    advance(200ms);
    EXPECT_GT(testing::countPrefix(log, "X:CurrentState(name='Widescope', active_camera='Red')"), 0u);
}

TEST_F(VessaDirectorTest, ACodecThatNeverFollowsIsGivenThreeSeconds)
{
    // Has to be set before start(), because the switch looks at it at the moment of selection.
    videoSwitch.codecHangs = true;
    director->start();
    advance(2900ms);
    EXPECT_EQ(testing::countPrefix(log, "X:CurrentState("), 0u);
    advance(200ms);
    // 3100 ms after the selection the wait has been given up; the director then carries on as if
    // the codec had followed, and state lines appear.
    EXPECT_TRUE(testing::hasLine(log, "X:Codechandler: Switched source due to timeout"));
    advance(100ms);
    EXPECT_GT(testing::countPrefix(log, "X:CurrentState("), 0u);
}

TEST_F(VessaDirectorTest, StartingTwiceRunsOneTickChain)
{
    director->start();
    director->start();
    EXPECT_EQ(videoSwitch.selectionLog.size(), 1u);
    EXPECT_EQ(observer.states.size(), 1u);
    // A second chain of ticks would double the count below.
    advance(1s);
    // Ticks at 0, 100, ..., 1000 ms.
    EXPECT_EQ(testing::countPrefix(log, "X:put_audio: "), 11u);
}

TEST_F(VessaDirectorTest, ADestroyedDirectorIsNotCalledBack)
{
    director->start();
    advance(20s);
    // The rig's clock, log, cameras and switch live on, so anything still scheduled would really
    // be run by the next advance.
    director.reset();
    // Ticks, offset updates and the tracker's housekeeping would all run
    // on freed memory here.
    advance(2min);
    // 20 s of ticks every 100 ms, both ends included, make 201. The same number two minutes later
    // shows that no tick ran after the director was destroyed.
    EXPECT_EQ(testing::countPrefix(log, "X:put_audio: "), 201u);
}

TEST_F(VessaDirectorTest, CallStateKeepsTheDirectorInWidescopeUntilTheCallHasSettled)
{
    VessaDirectorInternals d(vessa());
    director->on_incoming_call_state(CallState::Alerting);
    EXPECT_TRUE(d.callIsStarting);
    // A repeated state is logged again as received, but starting the wait is announced once.
    director->on_incoming_call_state(CallState::Alerting);
    EXPECT_EQ(countLines(log, "I:Call initiated, waiting for connection."), 1u);
    EXPECT_EQ(countLines(log, "I:Call state = 1"), 2u);
    director->start();
    director->on_incoming_call_state(CallState::Connected);
    EXPECT_TRUE(testing::hasLine(log, "I:Call successfully connected."));
    // The call was connected at time 0, so these steps look at 2.9 s and 3.1 s, on either side of
    // the three seconds it takes to settle.
    advance(2900ms);
    EXPECT_TRUE(d.callIsStarting);
    advance(200ms);
    EXPECT_FALSE(d.callIsStarting);
    director->on_incoming_call_state(CallState::Idle);
    EXPECT_TRUE(testing::hasLine(log, "I:Call disconnected, stopped waiting for connection."));
    director->on_incoming_mute_status(true);
    EXPECT_TRUE(d.isWidescopeRequired());
    EXPECT_TRUE(testing::hasLine(log, "I:Microphone mute status = true"));
}

TEST(VessaDirectorOffsetsTest, OffsetsComeBackLeftFirstAndPresetsGoToTheirCamera)
{
    // The clock, log, observer, switch and cameras are declared before the director that uses
    // them, so they are destroyed after it.
    testing::VirtualTime time;
    testing::RecordingLogger log;
    testing::RecordingObserver observer;
    testing::SimulatedVideoSwitch videoSwitch{time.scheduler};
    testing::SimulatedPtzCamera right{time.scheduler}, left{time.scheduler};
    // The factory takes the right camera and its offset first, then the left, while
    // get_camera_offsets() returns the left first. The two azimuths differ so that a mix-up would
    // show.
    std::unique_ptr<Director> director(DirectorFactory::createVessaDirector(
        vessaConfig(), log, time.scheduler, videoSwitch, observer, right, left, CameraOffset{1.0f, 0.5f},
        CameraOffset{-2.0f, 0.25f}, false, SwitchingMode::Fast));
    CameraOffset first, second;
    director->get_camera_offsets(first, second);
    EXPECT_FLOAT_EQ(first.azimuth, -2.0f);
    EXPECT_FLOAT_EQ(second.azimuth, 1.0f);
    // The same 500 ms that Fast mode asks of audio before switching.
    EXPECT_EQ(director->get_stable_audio_timer(), 500ms);

    VessaDirectorInternals vessa(dynamic_cast<VessaDirector&>(*director));
    CameraTraits const& traitsL = vessaConfig().getCameraById('L');
    // The framing is built with the left camera's traits, and that is what sends the preset to the
    // left camera.
    director->storeWhiteboardPreset(Framing(CameraPosition(10.0f, 5.0f, 2.0f), traitsL, NoType));
    EXPECT_TRUE(vessa.cameraL.whiteBoardPresetIsSet());
    EXPECT_FALSE(vessa.cameraR.whiteBoardPresetIsSet());
}

TEST_F(VessaDirectorTest, StatisticsCountTicksByState)
{
    director->start();
    // Stops short of the tick at 1000 ms, which leaves those at 0 to 900 ms: ten, so each tick is
    // 10%.
    advance(990ms);
    std::ostringstream out;
    director->print_statistics(out);
    EXPECT_NE(out.str().find("total: 10 (100%)\nwidescope: 10 (100%)\n"), std::string::npos) << out.str();
    // A simulated move takes at least 40 ms, so the tick at 0 finds the cameras under way and the
    // later ones find them arrived.
    EXPECT_NE(out.str().find("moving: 1 (10%)"), std::string::npos) << "both cameras were sent off at the start";
}

TEST_F(VessaDirectorTest, ASecondSwitchDuringTheCodecWaitDoesNothing)
{
    director->start();
    VessaDirectorInternals d(vessa());
    // Taken after start() and compared later, so the test does not depend on how many records
    // starting makes.
    std::size_t const recorded = d.switchCounter.switches().size();
    // No time has passed since start(), so the codec has not followed yet. The request must leave
    // the selection, the switch count and the active camera untouched; changing just one would put
    // them out of step.
    d.switchToCamera(d.cameraR);
    EXPECT_EQ(videoSwitch.selectionLog.size(), 1u);
    EXPECT_EQ(d.switchCounter.switches().size(), recorded);
    EXPECT_EQ(d.activeCamera, &d.cameraL);
}

TEST_F(VessaDirectorTest, WhiteboardRegionReachesFurtherDownInStickyPreset)
{
    VessaDirectorInternals d(vessa());
    CameraTraits const& traits = vessaConfig().getCameraById('L');
    director->storeWhiteboardPreset(Framing(CameraCoordinate(20.0f, 5.0f, 3.0f), 30.0f, traits, NoType, 0.0f));
    // Read back from the camera, so that the limits are measured against the preset the director
    // really uses.
    Framing const preset = d.cameraL.whiteboardPreset();
    float const v = preset.getVerticalFieldOfView();
    struct Case {
        State state;
        float below;
        bool inside;
    };
    // The distances are shares of the preset's vertical field of view. With a view of 20 degrees,
    // widescope accepts 0.8 degrees below the preset's elevation but not 1.2, while the sticky
    // preset accepts 2.4 but not 2.6.
    for (Case const c : {Case{State::Widescope, 0.04f, true}, Case{State::Widescope, 0.06f, false},
                         Case{State::StickyPreset, 0.12f, true}, Case{State::StickyPreset, 0.13f, false}}) {
        // Set directly, since reaching the sticky preset by playing a scene would also move
        // cameras and change other state.
        d.state = c.state;
        EXPECT_EQ(d.elevationWithinWhiteboardRegion(preset.getElevation() - c.below * v, d.cameraL), c.inside)
            << static_cast<int>(c.state) << " " << c.below;
    }
}

TEST_F(VessaDirectorTest, RapidSwitchingCropOfWidescopeSwitchesIsTheCamerasOwnFraming)
{
    VessaDirectorInternals d(vessa());
    Framing const own = d.cameraL.lastSetFraming();
    // Both records are flagged as widescope and the director is not started, so the crop's
    // direction and width are expected to come from the camera's own framing.
    d.switchCounter.recordSwitch(Framing::fullOverview(d.cameraR.traits()), true, scheduler.now());
    d.switchCounter.recordSwitch(Framing::fullOverview(d.cameraL.traits()), true, scheduler.now());
    Framing const crop = d.generateRapidSwitchingCrop(d.switchCounter.switches(), d.cameraL);
    EXPECT_NEAR(crop.getAzimuth(), own.getAzimuth(), 1e-3f);
    EXPECT_NEAR(crop.getHorizontalFieldOfView(), own.getHorizontalFieldOfView(), 1e-3f);
    EXPECT_NEAR(crop.getDistance(), own.getDistance() / 3, 1e-3f) << "every record counts in the mean";
}

TEST(VessaDirectorDrawingTest, OnlyTheDebugDrawingKeepsTheDisplaysBusy)
{
    struct Case {
        bool osdDebug;
        int clearsAfterStart, clearsAfterAMinute;
    };
    for (Case const c : {Case{false, 0, 0}, Case{true, 1, 2}}) {
        SCOPED_TRACE(c.osdDebug);
        // Each case gets its own rig, because the drawing flag is fixed at construction and the
        // counts must begin at zero.
        MultiCameraRig rig(vessaConfig(), MultiCameraRig::Kind::Director, c.osdDebug);
        rig.director->start();
        EXPECT_EQ(rig.ptzL.clears, c.clearsAfterStart);
        EXPECT_EQ(rig.ptzR.clears, c.clearsAfterStart);
        scenario::ScenarioPlayer const player(
            scenario::parseScenario("room 6 7 1.2\nduration 70\nperson anna\n  seat 0.5 2.5 1.2\n  talk 2 60\n",
                                    "talker"),
            7);
        // The scenario lasts 70 s, so it does not run out during the 61 s played. Starting the
        // director took no virtual time, so scenario time and the rig's clock agree.
        rig.play(player, 0ms, 61s);
        EXPECT_EQ(rig.ptzL.clears, c.clearsAfterAMinute);
        // The speaker's distance twice a second, the voice report every 15 s.
        std::size_t texts = rig.ptzL.texts.size() + rig.ptzR.texts.size();
        if (c.osdDebug)
            EXPECT_GT(texts, 200u);
        else
            EXPECT_EQ(texts, 0u);
    }
}

TEST(VessaDebuggerTest, TogglesTheSourceEveryTenSecondsWhateverItHears)
{
    MultiCameraRig rig(vessaConfig(), MultiCameraRig::Kind::Debugger);
    rig.director->start();
    // The second start() must not begin another chain of toggles, which would show as extra
    // selections below.
    rig.director->start();
    EXPECT_TRUE(testing::hasLine(rig.log, "I:Debugger: Started"));
    scenario::ScenarioPlayer const player(scenario::parseScenario("room 6 7 1.2\nduration 40\n"
                                                                  "person anna\n  seat 0.5 2.5 1.2\n  talk 2 30\n",
                                                                  "talker"),
                                          7);
    // 35 s takes in the toggles at 10, 20 and 30 s and ends before the one at 40 s.
    rig.play(player, 0ms, 35s);
    std::vector<char> sources;
    std::vector<std::chrono::milliseconds> times;
    for (auto const& s : rig.videoSwitch.selectionLog) {
        sources.push_back(s.camera);
        times.push_back(s.at);
    }
    EXPECT_EQ(sources, (std::vector<char>{'L', 'R', 'L', 'R'}));
    // The times can be compared exactly because they come from the virtual clock, counted from
    // when the rig was built.
    EXPECT_EQ(times, (std::vector<std::chrono::milliseconds>{0s, 10s, 20s, 30s}));
    EXPECT_EQ(rig.ptzL.commands.size(), 1u) << "the cameras stay at their full overviews";
    EXPECT_EQ(rig.ptzR.commands.size(), 1u);
    // The squares of both cameras are added up because the camera on air keeps changing.
    EXPECT_GT(rig.ptzR.squares.size() + rig.ptzL.squares.size(), 0u) << "faces of the camera on air are drawn";
}

} // namespace
} // namespace director::detail
