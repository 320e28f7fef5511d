// The director's framings and the codec's crops on the picture: each framing
// becomes a crop of image pipeline 0 that the FPGA can show (roll
// compensation and the pipeline's limits), written once image control allows
// the change and the pipeline's shadow registers are free, and reported back
// with its metadata. The same object drives image control from the FPGA's
// frame counter, powers the sensors off and on, steers the second image
// pipeline when the FPGA has one, and carries the codec's manual crops,
// pan/tilt/zoom ramps and panorama.
//
// One object per process, built by the application after the metadata
// stream and before the director. Everything runs on the event-loop thread;
// waits are retries on the scheduler, never blocking.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "accelerometer/TiltSource.h"
#include "camcore/AdjustedCrop.h"
#include "camcore/KorvaneAaaControl.h"
#include "camcore/KorvaneDiagnostics.h"
#include "camcore/VoiceFollowMetaData.h"
#include "director/Config.h"
#include "director/Framing.h"
#include "director/Position.h"
#include "director/RegionOfInterest.h"
#include "director/RotatedRectangle.h"
#include "director/Scheduler.h"
#include "director/VideoControl.h"
#include "logging/logger.h"
#include "velka_interfaces/records.h"

class KorvaneSecondPipeline;

// Two room points for one half of a panorama at `distance` metres: first the
// point the half is centred on, turned outwards from the room's centre line
// (to the left for camera 'L', to the right for the others), then the point
// on the centre line the half reaches to.
std::array<director::StandardCoordinate, 2> makePanoramaPoints(director::CameraTraits const& camera, float distance);

// Which lens the picture comes from: the framing's own, or a fixed one.
enum LensSelection : int32_t {
    LensAutomatic = 0,
    LensWide = 1,
    LensCentre = 2,
    LensLeft = 3,
    LensRight = 4,
};

// How a zoom on one pipeline limits the other one's zoom.
enum ZoomLimitType : int32_t {
    // The other pipeline goes back to its widest view whatever its zoom.
    ZoomLimitAlways = 0,
    // Only when its own zoom factor exceeds the limit as well.
    ZoomLimitWhenAbove = 1,
};

class KorvaneVideoControl : public director::VideoControl {
public:
    enum Mode : int32_t {
        // Director framings are remembered, not shown; manual ones are.
        PassthroughMode = 0,
        // The full view of the shown lens, with the diagnostics drawn over it.
        OverlayMode = 1,
        // Every framing is shown.
        CropMode = 2,
    };

    using CropReporter = std::function<void(int pipeline, int sensor, director::RotatedRectangle const& crop)>;
    using LightingReporter = std::function<void(Velka::LightingConditions)>;
    using MetaDataReporter = std::function<void(std::vector<uint8_t> const&)>;

    // Polling period of the FPGA frame counter, several times a frame.
    static constexpr std::chrono::nanoseconds frame_check_interval{5'555'555};
    static constexpr std::chrono::nanoseconds focus_interval{33'333'333};
    static constexpr std::chrono::nanoseconds sensor_check_interval{1'000'000'000};
    static constexpr std::chrono::nanoseconds lighting_report_interval{15'000'000'000};
    // Retry of a crop that image control does not allow yet.
    static constexpr std::chrono::nanoseconds aaa_check_interval{33'333'333};
    // Retry of a crop while the pipeline's shadow registers are busy.
    static constexpr std::chrono::nanoseconds shregs_retry_interval{4'000'000};
    // A zoom beyond this on one pipeline sends the other back to zoom 1.
    static constexpr float zoom_share_limit = 1.7f;

    // Starts the frame loop and image control when the FPGA has an image
    // pipeline, and the lighting report in any case.
    KorvaneVideoControl(director::Config const& config, KorvaneDiagnostics& diagnostics, director::Scheduler& scheduler,
                        accelerometer::TiltSource const& tiltSource,
                        ConferenceControl::VoiceFollowMetaData& metadataStream);
    ~KorvaneVideoControl() override;
    KorvaneVideoControl(KorvaneVideoControl const&) = delete;
    KorvaneVideoControl& operator=(KorvaneVideoControl const&) = delete;

    // director::VideoControl.
    void setFraming(director::Framing const& framing) override;
    void setRegionsOfInterest(std::vector<director::RegionOfInterest> const& rois) override;
    // A framing on the lens shown now that would move that sensor's read-out
    // window is not applicable.
    bool isApplicable(director::Framing const& framing) override;
    void setSecondaryFraming(director::Framing const& framing) override;

    // Modes and lens selection.
    void setMode(Mode mode, bool keepFraming);
    void selectLens(LensSelection lens);
    Mode getMode() const { return mode; }
    // "Passthrough mode", "Overlay mode" or "Crop mode".
    std::string getStatus() const;
    director::Framing getCurrentFraming() const;
    // The framing of the crop last written to pipeline 0, as the pipeline's
    // limits left it.
    director::Framing getShownFraming() const { return shownFraming; }

    // Reporting. An empty function switches a report off.
    // Re-sends the last reported crop of each pipeline.
    void reportCrop();
    void setCropReporter(CropReporter reporter);
    void setMetaDataReporter(MetaDataReporter reporter);
    void setCameraLightingConditionsReporter(LightingReporter reporter);

    // Sensor power. A power-off that arrives while a crop is still being
    // applied waits for that crop's report.
    void powerSensorsOn();
    void powerSensorsOff();
    void considerPowerSensorsOff();
    bool isPowerSensorsOn() const { return sensorsPowered; }

    bool is_dual_pipeline() const { return dualPipeline; }
    bool isPrimaryReframeInProgress() const { return pendingReframe != nullptr; }
    bool isAnyReframeInProgress() const;

    // Image control.
    void setExposureConfig(Velka::CameraConfig const& config);
    // Blue, green, red.
    std::array<float, 3> getWbGain() const;
    void focusCalibration();

    // The framings differ, or their roll-compensated crops do.
    static bool differentFramings(director::Framing a, director::Framing b);

    // Manual control from the codec. Pipeline 1 is the second pipeline, any
    // other value pipeline 0. x, y and width are normalised sensor units,
    // roll in degrees; a NaN roll compensates the camera's tilt.
    void setCrop(int pipeline, char lens, float x, float y, float width, float roll);
    // Per axis 2 holds, 0 and anything else move in the two directions; all
    // three 2 stop the ramp and make the position reached the framing.
    void ramp(int pipeline, Velka::Ramp const& ramp);
    void store_panorama_framings(director::Framing const& left, director::Framing const& right);
    void activate_panorama_framings(director::FramingType type);
    void panoramaOn();
    void panoramaOff();
    bool isPanoramaActive() const { return panoramaActive; }
    // Shows the left and right halves of the room for people at `distance`
    // metres (at least 1) on the two pipelines.
    void estimate_panorama_framing(float distance);
    // Sends pipeline 1 back to zoom 1 when `zoom` on pipeline 0 exceeds the
    // shared limit.
    void limitSecondaryZoom(float zoom, ZoomLimitType type);

    // The frame loop, started by the constructor; each run schedules the next.
    void check_for_new_frame();
    void on_new_frame();
    void on_30Hz_tick();
    void on_1Hz_tick();
    void checkCameraLightingConditions();

    // The crop that pipeline 0's registers hold now, without roll.
    director::RotatedRectangle currentZeroRollCrop() const;

private:
    friend class KorvaneSecondPipeline;

    // Logs a framing no lens can show (a centre or field of view that is
    // not a number, or no field of view), which then changes nothing.
    void refuseFraming(char const* operation, director::Framing const& framing) const;
    void updateDisplay();
    char shownLens() const;
    AdjustedCrop getAdjustedCrop(int pipeline, char lens, director::Framing const& framing) const;
    void applyFraming(char lens, director::Framing const& framing);
    void applyWhenReady(char lens, int position, AdjustedCrop const& crop);
    void applyLensAndCropWhenReady(char lens, AdjustedCrop const& crop, int position);
    void applyLensAndCrop(char lens, AdjustedCrop const& crop, int position);
    void updateVWinPos(char lens, int position);
    void reportFramingDone(char lens, AdjustedCrop const& crop);
    void reportPrimaryCrop(director::RotatedRectangle const& crop);
    void cancelPendingReframe();
    void overlayUpdated();
    void updateDiagnostics();
    bool hasPipeline() const { return pipelineCount > 0; }

    director::Config const& configuration;
    KorvaneDiagnostics& diagnostics;
    director::Scheduler& scheduler;
    accelerometer::TiltSource const& tiltSource;
    director::Framing currentFraming;
    director::Framing shownFraming;
    // The type of the framing whose crop is being applied to pipeline 0.
    director::FramingType applyingType = director::FullOverview;
    director::Framing directorFraming;
    director::Framing secondaryFraming;
    Mode mode = PassthroughMode;
    LensSelection lensSelection = LensAutomatic;
    std::vector<director::RegionOfInterest> regionsOfInterest;
    uint32_t lastFrameCounter = 0;
    CropReporter cropReporter;
    LightingReporter lightingReporter;
    bool sensorsPowered = true;
    logging::Logger& logger;
    bool overlayRefreshToggle = false;
    int pipelineIndex = 0;
    int vWinPos = -1;
    KorvaneAaaControl aaaControl;
    std::array<uint32_t, 3> lastRamp{2, 2, 2};
    MetaDataReporter metaDataReporter;
    ConferenceControl::VoiceFollowMetaData& metadataStream;
    bool powerOffPending = false;
    int pipelineCount = 0;
    bool dualPipeline = false;
    bool panoramaActive = false;
    director::RotatedRectangle lastReportedCrop;
    // The cancelable retry of an apply step; set exactly while one is
    // scheduled for pipeline 0.
    std::unique_ptr<director::Token> pendingReframe;
    // The retry of a crop that image control holds back; one chain at most.
    std::unique_ptr<director::Token> pendingDisplayUpdate;
    // The periodic events, taken back when this object goes.
    std::unique_ptr<director::Token> frameCheckTimer;
    std::unique_ptr<director::Token> focusTimer;
    std::unique_ptr<director::Token> sensorCheckTimer;
    std::unique_ptr<director::Token> lightingTimer;
    director::Framing leftPanoramaFraming;
    director::Framing rightPanoramaFraming;
    std::unique_ptr<KorvaneSecondPipeline> secondPipeline;
};
