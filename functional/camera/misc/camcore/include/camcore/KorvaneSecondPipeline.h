// Image pipeline 1, on FPGA builds that have it: a second picture cut from
// any sensor beside the main one (the panorama's right half, the codec's
// crops and ramps for pipeline 1). It has no coupling with image control and
// ignores the video control's mode and lens selection; it writes each crop
// in one step once the shadow registers are free. Owned by video control and
// run on the event-loop thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "camcore/AdjustedCrop.h"
#include "camcore/KorvaneVideoControl.h"
#include "director/Framing.h"
#include "director/RotatedRectangle.h"
#include "director/Scheduler.h"
#include "logging/logger.h"
#include "velka_interfaces/records.h"

class KorvaneSecondPipeline {
public:
    explicit KorvaneSecondPipeline(KorvaneVideoControl& owner);
    ~KorvaneSecondPipeline();
    KorvaneSecondPipeline(KorvaneSecondPipeline const&) = delete;
    KorvaneSecondPipeline& operator=(KorvaneSecondPipeline const&) = delete;

    void setCrop(char lens, float x, float y, float width, float roll);
    void ramp(Velka::Ramp const& ramp);
    // Reports the crop and keeps it as the last reported one, when the
    // owner has a crop reporter.
    void reportCrop(director::RotatedRectangle const& crop);
    void reportCrop();
    bool isReframeInProgress() const { return pendingReframe != nullptr; }
    director::RotatedRectangle currentZeroRollCrop() const;
    // The last reported crop on the camera pipeline 1 reads from.
    director::Framing getCurrentFraming() const;
    // Sends pipeline 0 back to zoom 1 when `zoom` here exceeds the shared
    // limit.
    void limitPrimaryZoom(float zoom, ZoomLimitType type);

private:
    void applyWhenReady(char lens, int position, AdjustedCrop const& crop);
    void cancelPendingReframe();

    KorvaneVideoControl& owner;
    logging::Logger& logger;
    int pipelineIndex = 1;
    std::array<uint32_t, 3> lastRamp{2, 2, 2};
    director::RotatedRectangle lastReportedCrop;
    std::unique_ptr<director::Token> pendingReframe;
};
