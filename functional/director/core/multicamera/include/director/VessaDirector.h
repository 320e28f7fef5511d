// The director of a room with two motorised pan-tilt-zoom cameras, 'R' and
// 'L', in front of a video switch. One camera's picture is sent while the
// other moves unseen: the director follows the speaker it hears, sends the
// hidden camera to a better framing, waits until it has arrived and then
// switches the source to it. Runs on a 10 Hz tick on the scheduler.
#pragma once

#include <chrono>
#include <deque>
#include <iosfwd>
#include <string>
#include <vector>

#include "director/CallState.h"
#include "director/Camera.h"
#include "director/CameraConnector.h"
#include "director/CameraListener.h"
#include "director/CameraOffset.h"
#include "director/Config.h"
#include "director/DirectorStatistics.h"
#include "director/FramingHistory.h"
#include "director/Logger.h"
#include "director/NullDirector.h"
#include "director/Participant.h"
#include "director/ScheduledJobs.h"
#include "director/Scheduler.h"
#include "director/Shortcut.h"
#include "director/State.h"
#include "director/StateObserver.h"
#include "director/StatusLogger.h"
#include "director/StopWatch.h"
#include "director/SwitchingMode.h"
#include "director/SwitchingModeParameters.h"
#include "director/Timer.h"
#include "director/VessaFramer.h"
#include "director/VessaTracker.h"
#include "director/VideoSwitch.h"
#include "director/VideoSwitchCounter.h"

namespace director::detail {

// The debug drawing of the faces the cameras see: at most one new mark a
// second for a face other than the last one drawn.
struct FaceMarks {
    // Takes left before right, while the director's and debugger's constructors take R before L.
    // Both are Camera&, so swapped arguments would compile without a warning.
    FaceMarks(Scheduler& scheduler, Camera& left, Camera& right) : scheduler(scheduler), cameraL(left), cameraR(right)
    {
    }

    // Draws the face on both cameras unless the rule says to skip it.
    void draw(ObjectDetectionGlobal const& face, bool match);

    // Starts at the clock's origin, which reads as a mark drawn long ago, so the one-second limit
    // need not hold back the first one.
    Scheduler::time_point lastTime{};
    int lastId = 0;
    // 'U' is neither 'R' nor 'L', so before the first mark no camera's face can be taken for the
    // last one drawn.
    char lastCamera = 'U';
    Scheduler& scheduler;
    Camera& cameraL;
    Camera& cameraR;
};

// The face test of the debug drawing: the tracker's detection nearest to
// where a face heard at the position would be on the face's camera is this
// very face.
bool faceMatchesSpeaker(Logger& logger, VessaTracker const& tracker, Camera const& left, Camera const& right,
                        StandardCoordinate const& position, ObjectDetectionGlobal const& face);

char const* stateName(State state);

void selectCamera(VideoSwitch& videoSwitch, char cameraId);

// Callbacks deliver what the room and the call are doing, and the 10 Hz tick decides what to do
// about it. Timers and watches schedule nothing themselves, so a deadline takes effect only when a
// tick asks about it, up to about 100 ms late. Camera work is split by role: the inactive camera
// is prepared first, the shortcut remembers what it was prepared for, and the switch then
// exchanges the roles.
class VessaDirector : public NullDirector, public CameraListener {
public:
    // Connectors and offsets come R first, then L, the reverse of get_camera_offsets(). Each pair
    // shares one type, so the compiler cannot catch a mix-up. The logger, scheduler, video switch
    // and observer are kept as references and must outlive the director.
    VessaDirector(Config const& config, Logger& logger, Scheduler& scheduler, VideoSwitch& videoSwitch,
                  StateObserver& observer, CameraConnector& connectorR, CameraConnector& connectorL,
                  CameraOffset const& offsetR, CameraOffset const& offsetL, bool osdDebug, SwitchingMode mode);
    // Members go after the destructor body has run, so the scheduled jobs are still pending during
    // the body unless it cancels them itself.
    ~VessaDirector() override;

    // A second start() changes nothing.
    void start() override;
    void on_incoming_audio_tracking_data(AudioPositionEstimate* estimate, bool fdVad, bool tdVad, bool se, bool feVad,
                                         bool camMoving, bool ud) override;
    void onFaceDetect(std::vector<ObjectDetectionGlobal> const& faces) override;
    void onMotionReport(BitGrid const& grid, Framing const& framing) override;
    void onGainReport(char cameraId, bool invalid) override;
    float maximumAllowedDigitalZoomOnActiveCamera(float zoom) override;
    void on_incoming_mute_status(bool muted) override;
    void on_incoming_call_state(CallState state) override;
    // L's offsets first, then R's.
    void get_camera_offsets(CameraOffset& first, CameraOffset& second) const override;
    void storeWhiteboardPreset(Framing const& framing) override;
    // Reports the policy's audioForSwitching, a fixed threshold, not the time left on
    // stableAudioTimer.
    std::chrono::milliseconds get_stable_audio_timer() const override;
    void print_statistics(std::ostream& out) const override;
    State get_director_state() override { return state; }
    void prepare_to_stop() override;
    void set_closeup_enabled(bool enabled) override;

    void onCameraMove(char cameraId) override;
    void updateCameraMovingStatus(char cameraId, bool moving) override;

private:
    // The tests' view of the state behind the interface.
    friend struct VessaDirectorInternals;

    // Scheduled jobs.
    void on_10Hz_tick();
    void on_2Hz_tick();
    void updateCameraOffsets();
    void printAudioSummary();
    void cleanUpOsd();

    // The state machine.
    void oneIteration();
    // The speaker is const from here down, so a correction such as ReflectionFinder's, which
    // changes the participant, has to be made before this call. Close-up and local overview share
    // one reaction; widescope and sticky preset have their own.
    void react(Participant const& speaker);
    void reactWidescope(Participant const& speaker);
    void reactCloseupAndLocalOverview(Participant const& speaker);
    void reactStickyPreset(Participant const& speaker);
    void widescopeSwitch(Participant const& speaker);
    void closeupSwitch(Participant const& speaker, char const* reason);
    void stickyPresetSwitch(Participant const& speaker);
    void switchToCamera(Camera& camera);
    void updateState(State next);
    bool codecHasInitiatedSwitch() const;
    void updateCodecSwitchWaitingStatus();
    // The running timer is itself the record of the wait; there is no separate flag, so stopping
    // it is enough to end the wait.
    void setIsWaitingFalse() { codecSwitchTimer.stop(); }
    // Needs the old name from the caller, because state holds one value only: fetch the name
    // before state is overwritten.
    void logDirectorStateChange(char const* oldName);
    void logDebugIfStatusChanged();
    void logSpeakerInfo(Participant const& speaker);
    void updateCallIsStarting();
    bool isAnyCameraMoving() const { return cameraR.isMoving() || cameraL.isMoving(); }
    void updateStatistics(Participant const& speaker);
    // Any id other than 'R' gives Red, so this relies on there being just the two cameras.
    char const* activeColour() const { return activeCamera->id() == 'R' ? "Green" : "Red"; }

    // Predicates.
    bool audioSampleOutsideImage(Framing const& f, StandardCoordinate const& p, float v, float h) const;
    bool audioIsOutsideFieldOfView(Camera const& c, StandardCoordinate const& p) const;
    bool probablyCloseupTableReflection(Participant const& s) const;
    bool speakerInImageMakesSound(Participant const& s) const;
    bool speakerInImageMakesLongSound(Participant const& s) const;
    bool speakerIsFramedWell(Participant const& s) const;
    bool faceMatchesCurrentSpeaker(StandardCoordinate const& p, ObjectDetectionGlobal const& face) const;
    bool speakerOutsideLastWidescope(Participant const& s) const;
    void updateAudioError(Participant const& s);
    void updateValidFaceTimer(bool faceValid);
    void updateAudioErrorAndLastFocusTime(Participant const& s);
    void updateSpeakerOutsideTimer(Participant const& s);
    bool speakerOutsideTimerStarted() const;
    bool speakerRecentlyInImage() const;
    bool speakerOutsideImageTooLong() const;
    void updateAudioClusterTime(Participant const& s);
    bool noStableAudioRecently() const;
    void resetCloseupDataIfNeccessary(Participant const& s);
    bool updateCenterFace(Participant const& s);
    void updateLastWidescope();
    void updateWidescopeRegularStyle();
    void updateWidescopeNarrowStyle();
    // Not const, like several other tests below, so it may change the director. Take care when
    // reordering or dropping such a call in a condition, because short-circuiting decides whether
    // it runs at all.
    bool inactiveCameraAtWidescopePosition();
    void inactiveCameraMoveToWideOverview();
    bool faceOutsideActiveCameraImage() const;
    bool tooWideWidescope() const;
    bool isNewWidescopeRequired() const;
    bool faceOutsideNewWidescope() const;
    bool cannotImproveWidescope() const;
    bool newWidescopeIsReady();
    bool isTimeToMoveInactiveCameraToOverviewPosition() const;
    bool foundFaceOutside(Framing const& f);
    bool tryingToSwitchInSuperfluousLocalOverview() const;
    bool keepCloseupFraming() const;
    bool shortcutIsValid() const;
    bool widescopeShortcutIsValid() const;
    bool closeupOrLocalOverviewShortcutIsValid() const;
    void clearShortcutIfInvalid();
    bool currentAudioDoesNotMatchShortcutAudio(StandardCoordinate const& p) const;
    // Any one of the three reasons forces the overview, and isCloseupAllowed() is its exact
    // opposite. With muted false, callIsStarting true and closeupEnabled true, the overview is
    // required and close-ups are refused until the call has settled.
    bool isWidescopeRequired() const { return muted || callIsStarting || !closeupEnabled; }
    bool isCloseupAllowed() const { return !isWidescopeRequired(); }
    bool enoughStableAudioForSwitching(std::chrono::milliseconds d);
    bool enoughStableAudioForMovingCamera(std::chrono::milliseconds d) const;
    // True until the timer has run out. Stopping the timer also ends its expired state, so a
    // stopped timer holds switching back rather than freeing it.
    bool isTooEarlyForSwitching() const { return !switchDelayTimer.expired(); }
    // Stays true after the deadline, since started() only checks for a non-zero duration. Active
    // and timed out can therefore both hold, until the timer is stopped.
    bool rapidSwitchingActive() const { return rapidSwitchingTimer.started(); }
    bool rapidSwitchingTimedOut() const { return rapidSwitchingTimer.expired(); }
    bool stableAudioOutsideImage(Participant const& s) const;
    // Refuses, with an error line, while the camera still moves.
    void moveCamera(Camera& c, Framing const& f, float zoom, float distance);
    bool significantDifferenceFromWidescope(Participant const& s);

    // Camera preparation.
    State newState(Camera const& camera, StandardCoordinate const& position) const;
    bool preparedSwitchToCloseup(Participant const& s);
    bool expandedWidescopeOrFinishedHuntOutside(Participant const& s);
    // For a speaker heard inside the picture. A reflection that lands in the
    // whiteboard region prepares nothing.
    bool preparedSwitchToWhiteboardOrCloseup(Participant const& s);
    bool cameraAtGoodRuleOfThirdsPosition(Camera& c, StandardCoordinate const& face, Participant const& s);
    Framing createCloseupForFace(Camera const& c, Participant const& s, StandardCoordinate const& face);
    Framing candidateFraming(Participant const& s);
    bool candidateFramingIsTooSimilar(Participant const& s);
    bool keepOverviewFraming(Participant const& s);
    bool inactiveCameraTooWideForCloseup() const;
    void moveCameraToLocalOverviewOrGoodRuleOfThirds(Camera& c, Participant const& s);
    // The camera is const here, so working out the overview moves nothing; the function that moves
    // takes a mutable camera.
    void generateLocalOverview(Camera const& c, StandardCoordinate const& p);
    bool speakerInJumpCutPosition(Participant const& s);
    bool enforceDigitalZoomLimit(Participant const& s);
    float whiteboardRegionLowerEdge(Camera const& c) const;
    bool elevationWithinWhiteboardRegion(float elevation, Camera const& c) const;
    bool cleanedUpWhiteboardExcludedAudio(StandardCoordinate const& p, float faceElevation);
    bool whiteboardExcludedAudioUpdated(Participant const& s);
    bool audioClusterIsExcludedFromWhiteboardRegion(StandardCoordinate const& p) const;
    bool audioPositionFromWhiteBoardRegion(Camera const& c, Participant const& s);
    bool directAudioFromWhiteBoardRegion(Camera const& c, Participant const& s);
    bool reflectionCorrectedToWhiteboardRegion(Camera const& c, Participant const& s);
    bool enoughStableAudioOutsideWhiteboardRegionToMoveCamera(Participant const& s);
    Framing getAdjustedWhiteboardPosition(Camera const& c, StandardCoordinate const& p) const;
    bool cameraInWhiteBoardPosition(Camera const& c, StandardCoordinate const& p) const;
    bool preparedSwitchToWhiteboardPreset(Participant const& s);
    // Const, and given the switches as an argument, so the crop can be worked out without
    // disturbing the rapid-switching state.
    Framing generateRapidSwitchingCrop(std::deque<Switch> const& switches, Camera const& c) const;
    bool cameraAtGoodRapidSwitchingPosition(StandardCoordinate const& p);
    void endRapidSwitching();

    Logger& logger;
    Scheduler& scheduler;
    VideoSwitch& videoSwitch;
    VessaTracker tracker;
    VessaFramer framer;
    SwitchingModeParameters parameters;
    bool waitingForConnection = false;
    bool callIsStarting = false;
    bool closeupEnabled = true;
    // Declared after parameters, so a constructor initialiser can read the policy's limit from
    // there; moving it above them would read an unset value.
    float maxDigitalZoom;
    bool osdDebug;
    Camera cameraR;
    Camera cameraL;
    // Pointers so that a switch can swap them.
    Camera* activeCamera;
    // Must be the camera that activeCamera is not. Change both pointers together: if they met on
    // one camera, preparing a framing would move the picture being sent.
    Camera* inactiveCamera;
    Timer codecSwitchTimer;
    Timer validFaceTimer;
    StopWatch speakerInFocusWatch;
    Timer switchDelayTimer;
    Timer stableAudioTimer;
    StopWatch huntWatch;
    std::chrono::nanoseconds huntingTime{0};
    Timer rapidSwitchingTimer;
    // Check started() before trusting elapsed(). A stopped watch counts from the clock's origin,
    // so with the clock at 500 s it reads 500 s, which would look like a speaker long outside the
    // image.
    StopWatch speakerOutsideWatch;
    float audioErrorAzimuth = 0.0f;
    float audioErrorElevation = 0.0f;
    Framing localOverview;
    // State::Startup marks an empty shortcut, so one built for that state would count as not
    // existing.
    Shortcut shortcut;
    VideoSwitchCounter switchCounter;
    State state = State::Startup;
    // Its current and reported status both begin as SilenceInWidescope, so that status does not
    // count as a change until a different one has come first.
    StatusLogger statusLogger;
    bool muted = false;
    bool started = false;
    Timer callStartTimer;
    Framing lastWidescope;
    int centreFaceState = 0;
    StandardCoordinate closeupReference;
    // Counts ticks, not events or seconds: at ten a second, 600 stands for one minute.
    DirectorStatistics statistics;
    StateObserver& observer;
    StandardCoordinate whiteboardExcludedAudio;
    // Holds references to cameraL and cameraR, so it stays below them and is destroyed before they
    // are.
    FaceMarks faceMarks;
    FramingHistory history;
    // Measures on the steady clock, not the scheduler's, so it shows real computing time. Its 30
    // ms budget is under a third of the 100 ms between ticks.
    PerformanceCounters performance;
    CallState callState = CallState::Idle;
    // Last, so that its pending events go before anything they use.
    ScheduledJobs jobs;

    // Names a role, not a fixed camera: a reference taken before a switch still refers to the same
    // camera afterwards, which by then is the inactive one. Ask again after switching.
    Camera& active() { return *activeCamera; }
    Camera& inactive() { return *inactiveCamera; }
    // Chosen inside const members, so the const predicates can look at a camera but not move it.
    Camera const& active() const { return *activeCamera; }
    Camera const& inactive() const { return *inactiveCamera; }
};

} // namespace director::detail
