#include "camcore/KorvaneSecondPipeline.h"

#include "camcore/FpgaCropLimits.h"
#include "camcore/LensGeometry.h"
#include "ipp/ipp.h"
#include "sensor/sensor.h"

namespace {

int rampMode(uint32_t value)
{
    return value == 2 ? 2 : (value == 0 ? 0 : 1);
}

} // namespace

KorvaneSecondPipeline::KorvaneSecondPipeline(KorvaneVideoControl& owner)
    : owner(owner), logger(owner.logger),
      lastReportedCrop(director::RotatedRectangle(director::Crop::fullOverview(16.0f / 9.0f)))
{
}

KorvaneSecondPipeline::~KorvaneSecondPipeline()
{
    cancelPendingReframe();
}

void KorvaneSecondPipeline::setCrop(char lens, float x, float y, float width, float roll)
{
    director::CameraTraits const& camera = owner.configuration.getCameraById(lens);
    const director::Crop crop({x, y}, width, width / camera.outputAspectRatio());
    director::Framing framing = createRolledFraming(crop, roll, owner.tiltSource.getCurrentTilt(), camera);
    framing.setFramingType(director::Manual);
    limitPrimaryZoom(framing.getZoomFactor(), ZoomLimitWhenAbove);
    const AdjustedCrop requested(getRollCompensatedCrop(framing, logger));
    const director::Crop plain = framing.toCrop();
    const AdjustedCrop legal = ensureLegal(pipelineIndex, camera, requested, plain, logger);
    if (!legal.isValid()) {
        // Refused with its reason by the crop search; the picture stays.
        return;
    }
    const int position = calcVWinPos(camera, legal);
    applyWhenReady(lens, position, legal);
}

void KorvaneSecondPipeline::cancelPendingReframe()
{
    if (!pendingReframe)
        return;
    owner.scheduler.cancel_event(*pendingReframe);
    pendingReframe.reset();
}

void KorvaneSecondPipeline::applyWhenReady(char lens, int position, AdjustedCrop const& crop)
{
    cancelPendingReframe();
    if (!ipp_is_shregs_done(pipelineIndex)) {
        logger.debug(2, "{} ipp_is_shregs_done not ready, wait", "applyWhenReady");
        pendingReframe =
            owner.scheduler.schedule_cancelable([this, lens, position, crop] { applyWhenReady(lens, position, crop); },
                                                KorvaneVideoControl::shregs_retry_interval);
        return;
    }
    ipp_wait_for_shregs_done(pipelineIndex);
    logger.debug(2, "{} ready", "applyWhenReady");
    const int sensor = sensorForLens(lens);
    // The wide lens never moves its window.
    const int window = lens == 'W' ? sensor_get_vwinpos(0) : position;
    sensor_set_vwinpos(sensor, window, pipelineIndex);
    ipp_sensor_select(pipelineIndex, sensor);
    ipp_roll(pipelineIndex, crop.angle());
    const fpga_crop c = crop.to_fpga_crop();
    const ipp_crop_params params{c.x, c.y, c.width, c.roll};
    ipp_crop(pipelineIndex, position, &params);
    if (ipp_sensor_select_get(pipelineIndex) == sensor && sensor_get_vwinpos(sensor) != position)
        ipp_freeze_and_update_regs(pipelineIndex);
    else
        ipp_update_regs(pipelineIndex);
    reportCrop(crop.unadjusted());
    if (owner.powerOffPending)
        owner.powerSensorsOff();
}

void KorvaneSecondPipeline::ramp(Velka::Ramp const& r)
{
    const std::array<uint32_t, 3> requested{r.pan, r.tilt, r.zoom};
    if (requested == lastRamp || !owner.isPowerSensorsOn())
        return;
    const int pan = rampMode(r.pan);
    const int tilt = rampMode(r.tilt);
    const int zoom = rampMode(r.zoom);
    if (zoom == 0)
        limitPrimaryZoom(owner.configuration.getCameraById('C').maxZoom(), ZoomLimitAlways);
    ramp_start(pipelineIndex, pan, tilt, zoom);
    if (pan == 2 && tilt == 2 && zoom == 2)
        reportCrop(currentZeroRollCrop());
    lastRamp = requested;
}

void KorvaneSecondPipeline::reportCrop(director::RotatedRectangle const& crop)
{
    if (!owner.cropReporter)
        return;
    owner.cropReporter(pipelineIndex, ipp_sensor_select_get(pipelineIndex), crop);
    lastReportedCrop = crop;
}

void KorvaneSecondPipeline::reportCrop()
{
    reportCrop(lastReportedCrop);
}

director::RotatedRectangle KorvaneSecondPipeline::currentZeroRollCrop() const
{
    const int sensor = ipp_sensor_select_get(pipelineIndex);
    const ipp_crop_params c = current_crop(pipelineIndex, sensor_get_vwinpos(sensor));
    return toRotatedRectangle(fpga_crop{c.x, c.y, c.zoom, 0.0f}, sensor, owner.configuration);
}

director::Framing KorvaneSecondPipeline::getCurrentFraming() const
{
    const int sensor = ipp_sensor_select_get(pipelineIndex);
    return director::Framing(lastReportedCrop, owner.configuration.getCameraByIndex(static_cast<std::size_t>(sensor)),
                             director::NoType);
}

void KorvaneSecondPipeline::limitPrimaryZoom(float zoom, ZoomLimitType type)
{
    if (!(zoom > KorvaneVideoControl::zoom_share_limit))
        return;
    director::Framing primary = owner.getCurrentFraming();
    if (type == ZoomLimitWhenAbove && !(primary.getZoomFactor() > KorvaneVideoControl::zoom_share_limit))
        return;
    primary.zoomTo(1.0f);
    owner.setFraming(primary);
}
