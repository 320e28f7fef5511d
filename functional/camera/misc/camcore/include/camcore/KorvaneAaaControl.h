// Couples the framing with image control (white balance, auto focus, auto
// exposure). Video control owns the one instance and calls it from the event
// loop: it tells the coupling the next crop, polls the ready gate before it
// writes that crop into the image pipeline and reports when it did. The
// coupling sends a coming crop to the focuser of its lens early, so that a
// lens is focused before the picture switches to it, and measures exposure
// in the crop that is shown.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "camcore/FocusOffsetCalibrator.h"
#include "camcore/LensGeometry.h"
#include "camcore/RoiAnalyzer.h"
#include "director/Config.h"
#include "director/Crop.h"
#include "director/RegionOfInterest.h"
#include "director/Scheduler.h"
#include "logging/logger.h"
#include "velka_interfaces/records.h"

class KorvaneAaaControl {
public:
    // Starts image control when the FPGA has an image pipeline.
    KorvaneAaaControl(director::Config const& config, director::Scheduler& scheduler);
    ~KorvaneAaaControl();
    KorvaneAaaControl(KorvaneAaaControl const&) = delete;
    KorvaneAaaControl& operator=(KorvaneAaaControl const&) = delete;

    // The per-frame step and the 30 Hz focus step.
    void onNewFrame();
    void on30HzTick();
    bool isStableImage() const;

    // The crop about to be shown on `lens`, with the window start that lens
    // will then have. Only the last one before `cropApplied` counts.
    void setPendingCrop(char lens, director::Crop const& crop, int vWinPos);
    // Whether video control may write the pending crop now.
    bool isReadyToApplyCrop() const;
    // The pending crop goes into the image pipeline.
    void cropApplied();
    void updateRois(std::vector<director::RegionOfInterest> const& rois);

    void panoramaOn();
    void panoramaOff();
    // Calibrates the inter-lens focus offsets when image control needs new
    // ones; the call went idle, so nobody watches the crops held back.
    void focusCalibrateAllow();
    void setExposureConfig(Velka::CameraConfig const& config) const;
    void leavingStandby() const;
    // 0 initial, 1 good, 2 low light, 3 bright scene with faces.
    int getLightingConditions() const;
    // Blue, green, red.
    std::array<float, 3> getWhitebalanceGain() const;
    void restartOngoingFocusing() const;
    bool focusTimerExpired() const;

private:
    void sendCropToFocuser() const;
    void setRoiToFocusOn() const;
    void applyCropAutoFocus();
    void applyCropAutoExposure() const;
    void cleanupAfterFocusCalibrate();
    void cropsChanged();

    director::Config const& config;
    logging::Logger& logger;
    uint64_t focusCropTime = 0;
    CropSetting pendingCropSetting;
    CropSetting activeCropSetting;
    RoiAnalyzer roiAnalyzer;
    bool panoramaMode = false;
    director::Scheduler& scheduler;
    std::unique_ptr<FocusOffsetCalibrator> focusCalibrator;
    // Image control runs only with an image pipeline; without one its
    // exposure entries would stop the program.
    bool imageControlStarted = false;
};
