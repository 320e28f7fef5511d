#include "camcore/KorvaneVideoControl.h"

#include <cmath>
#include <utility>

#include "camcore/FpgaCropLimits.h"
#include "camcore/KorvaneSecondPipeline.h"
#include "camcore/LensGeometry.h"
#include "director/Position.h"
#include "director/RollCompensation.h"
#include "director/Trigonometry.h"
#include "fpga/fpga.h"
#include "hwmon_sysfs/boot_progress.h"
#include "ipp/ipp.h"
#include "lfd/lfd.h"
#include "nr/nr.h"
#include "sensor/sensor.h"
#include "wb_korvane/wb_korvane.h"

namespace {

constexpr const char* lensBySensor = "WRCL";
// The view panorama-off leaves on the primary camera in passthrough mode.
constexpr float panoramaOffHfov = 77.3f;
constexpr float minimumPanoramaDistance = 1.0f;
// No room is deeper; beyond, the panorama's room points overflow.
constexpr float maximumPanoramaDistance = 100.0f;

director::RotatedRectangle fullOverviewRectangle()
{
    return director::RotatedRectangle(director::Crop::fullOverview(16.0f / 9.0f));
}

// The letter of the camera behind a sensor, or ' ' for a value no sensor
// has (a pipeline that reads back nonsense).
char lensOfSensor(int sensor)
{
    return sensor >= 0 && sensor < 4 ? lensBySensor[sensor] : ' ';
}

// 0 and 2 pass, any other value of an axis moves towards the high end.
int rampMode(uint32_t value)
{
    return value == 2 ? 2 : (value == 0 ? 0 : 1);
}

} // namespace

std::array<director::StandardCoordinate, 2> makePanoramaPoints(director::CameraTraits const& camera, float distance)
{
    const director::StandardCoordinate centre =
        director::detail::toSpherical(director::Vector3d(0.0f, -0.035f * distance, -distance));
    const float side = camera.cameraId() == 'L' ? 1.0f : -1.0f;
    const director::StandardCoordinate offset(centre.azimuth() + side * 0.5f * (0.85f * camera.fixedHfov()),
                                              centre.elevation(), centre.distance());
    return {offset, centre};
}

KorvaneVideoControl::KorvaneVideoControl(director::Config const& config, KorvaneDiagnostics& diagnostics,
                                         director::Scheduler& scheduler, accelerometer::TiltSource const& tiltSource,
                                         ConferenceControl::VoiceFollowMetaData& metadataStream)
    : configuration(config), diagnostics(diagnostics), scheduler(scheduler), tiltSource(tiltSource),
      currentFraming(director::Framing::fullOverview(config.getPrimaryCamera())), shownFraming(currentFraming),
      directorFraming(director::Framing::UNDEFINED()), secondaryFraming(director::Framing::UNDEFINED()),
      logger(logging::getLogger("VideoControl")), aaaControl(config, scheduler), metadataStream(metadataStream),
      pipelineCount(ipp_count()), dualPipeline(pipelineCount > 1), lastReportedCrop(fullOverviewRectangle()),
      leftPanoramaFraming(director::Framing::UNDEFINED()), rightPanoramaFraming(director::Framing::UNDEFINED())
{
    if (dualPipeline)
        secondPipeline = std::make_unique<KorvaneSecondPipeline>(*this);
    if (hasPipeline()) {
        nr_controller_init();
        lfd_init();
        check_for_new_frame();
        on_1Hz_tick();
        on_30Hz_tick();
    }
    diagnostics.setUpdateListener([this] { overlayUpdated(); });
    checkCameraLightingConditions();
    if (dualPipeline)
        logger.info("{}", "Korvane in immersive mode with dual-IPP\n");
}

KorvaneVideoControl::~KorvaneVideoControl()
{
    diagnostics.setUpdateListener({});
    if (hasPipeline()) {
        lfd_exit();
        nr_controller_exit();
    }
    // The periodic events and the retries hold this object; none may run
    // once it is gone.
    for (std::unique_ptr<director::Token>* token :
         {&frameCheckTimer, &focusTimer, &sensorCheckTimer, &lightingTimer, &pendingDisplayUpdate})
        if (*token)
            scheduler.cancel_event(**token);
    secondPipeline.reset();
    cancelPendingReframe();
}

// --- Framings from the director and the codec ---

void KorvaneVideoControl::setFraming(director::Framing const& framing)
{
    logger.debug(1, "{}  mode: {}", "setFraming", mode == PassthroughMode ? "MANUAL" : "NOT_MANUAL");
    if (!framing.isValid()) {
        refuseFraming("setFraming", framing);
        return;
    }
    if (framing.getFramingType() != director::Manual) {
        directorFraming = framing;
        if (mode == PassthroughMode)
            return;
    }
    if (!hasPipeline()) {
        currentFraming = framing;
        return;
    }
    const AdjustedCrop crop = getAdjustedCrop(pipelineIndex, framing.getCameraId(), framing);
    if (!crop.isValid()) {
        // Refused with its reason by the crop search: the picture stays, and
        // so does the framing that names it.
        return;
    }
    currentFraming = framing;
    const int position = calcVWinPos(framing.getCameraTraits(), crop);
    aaaControl.setPendingCrop(framing.getCameraId(), framing.toCrop(), position);
    limitSecondaryZoom(framing.getZoomFactor(), ZoomLimitWhenAbove);
    updateDisplay();
}

void KorvaneVideoControl::refuseFraming(char const* operation, director::Framing const& framing) const
{
    logger.error("{}: framing {} at ({}, {}), field of view {} cannot be shown; refused", operation,
                 framing.getCameraId(), framing.getAzimuth(), framing.getElevation(),
                 framing.getHorizontalFieldOfView());
}

void KorvaneVideoControl::setRegionsOfInterest(std::vector<director::RegionOfInterest> const& rois)
{
    regionsOfInterest = rois;
    aaaControl.updateRois(regionsOfInterest);
    metadataStream.on_regions_of_interest(regionsOfInterest);
}

bool KorvaneVideoControl::isApplicable(director::Framing const& framing)
{
    if (framing.getCameraId() != currentFraming.getCameraId())
        return true;
    if (vWinPos == -1 || !hasPipeline())
        return true;
    const AdjustedCrop crop = getAdjustedCrop(pipelineIndex, framing.getCameraId(), framing);
    return vWinPos == calcVWinPos(framing.getCameraTraits(), crop);
}

void KorvaneVideoControl::setSecondaryFraming(director::Framing const& framing)
{
    if (!framing.isValid()) {
        refuseFraming("setSecondaryFraming", framing);
        return;
    }
    secondaryFraming = framing;
    if (!secondPipeline)
        return;
    const director::RotatedRectangle crop = ::getRollCompensatedCrop(framing, logger);
    const director::SensorPosition centre = crop.center();
    secondPipeline->setCrop(framing.getCameraId(), centre.x, centre.y, crop.width(), crop.angle());
}

void KorvaneVideoControl::setMode(Mode newMode, bool keepFraming)
{
    if (newMode == mode)
        return;
    logger.debug(2, "{} mode: {} keep framing: {}", "setMode", static_cast<int>(newMode), keepFraming);
    diagnostics.clearOverlay();
    const Mode previous = mode;
    mode = newMode;
    if (keepFraming)
        return;
    if (previous != PassthroughMode || !directorFraming.isValid())
        updateDisplay();
    else
        setFraming(directorFraming);
}

void KorvaneVideoControl::selectLens(LensSelection lens)
{
    logger.debug(2, "{} ", "selectLens");
    if (lens == lensSelection)
        return;
    lensSelection = lens;
    updateDisplay();
}

std::string KorvaneVideoControl::getStatus() const
{
    switch (mode) {
    case PassthroughMode: return "Passthrough mode";
    case OverlayMode: return "Overlay mode";
    case CropMode: return "Crop mode";
    }
    return "";
}

director::Framing KorvaneVideoControl::getCurrentFraming() const
{
    return currentFraming;
}

bool KorvaneVideoControl::differentFramings(director::Framing a, director::Framing b)
{
    if (a != b)
        return true;
    const director::RotatedRectangle ra = a.getRollCompensatedCrop();
    const director::RotatedRectangle rb = b.getRollCompensatedCrop();
    return !(ra.topLeft() == rb.topLeft()) || !(ra.bottomRight() == rb.bottomRight());
}

// --- Showing a framing on pipeline 0 ---

void KorvaneVideoControl::updateDisplay()
{
    logger.debug(2, "{}", "updateDisplay");
    // A newer request replaces a waiting one: the retry looks at the state
    // when it runs, so one chain is enough, and more would only pile up.
    if (pendingDisplayUpdate) {
        scheduler.cancel_event(*pendingDisplayUpdate);
        pendingDisplayUpdate.reset();
    }
    if (!hasPipeline())
        return;
    if (aaaControl.isReadyToApplyCrop()) {
        if (mode == OverlayMode) {
            const director::Framing overview =
                director::Framing::fullOverview(configuration.getCameraById(shownLens()));
            applyFraming(shownLens(), overview);
            aaaControl.cropApplied();
            updateDiagnostics();
        } else {
            applyFraming(shownLens(), currentFraming);
            aaaControl.cropApplied();
        }
        return;
    }
    logger.debug(2, "{} Control not ready to apply crop, wait", "updateDisplay");
    pendingDisplayUpdate = scheduler.schedule_cancelable(
        [this] {
            pendingDisplayUpdate.reset();
            updateDisplay();
        },
        aaa_check_interval);
}

char KorvaneVideoControl::shownLens() const
{
    switch (lensSelection) {
    case LensAutomatic: return mode == OverlayMode ? 'W' : currentFraming.getCameraId();
    case LensWide: return 'W';
    case LensCentre: return 'C';
    case LensLeft: return 'L';
    case LensRight: return 'R';
    }
    return currentFraming.getCameraId();
}

AdjustedCrop KorvaneVideoControl::getAdjustedCrop(int pipeline, char lens, director::Framing const& framing) const
{
    director::RotatedRectangle rectangle = director::RotatedRectangle::UNDEFINED();
    const director::Crop plain = framing.toCrop();
    if (mode == OverlayMode || lens != framing.getCameraId())
        rectangle = director::RotatedRectangle(plain, plain.center(), 0.0f);
    else
        rectangle = ::getRollCompensatedCrop(framing, logger);
    return ensureLegal(pipeline, configuration.getCameraById(lens), AdjustedCrop(rectangle), plain, logger);
}

void KorvaneVideoControl::applyFraming(char lens, director::Framing const& framing)
{
    const director::Crop plain = framing.toCrop();
    logger.debug(2, "{} lens: {} x: {} y: {} w: {} h: {} framing in progress: {}", "applyFraming", lens,
                 plain.centerX(), plain.centerY(), plain.width(), plain.height(), isAnyReframeInProgress());
    const AdjustedCrop crop = getAdjustedCrop(pipelineIndex, lens, framing);
    if (!crop.isValid()) {
        // Refused with its reason by the crop search; the picture stays.
        return;
    }
    const int position = calcVWinPos(framing.getCameraTraits(), crop);
    // Every apply chain starts here and takes over the one before it, so the
    // type of what is being shown is this framing's until the next one.
    applyingType = framing.getFramingType();
    applyWhenReady(lens, position, crop);
}

void KorvaneVideoControl::cancelPendingReframe()
{
    if (!pendingReframe)
        return;
    scheduler.cancel_event(*pendingReframe);
    pendingReframe.reset();
}

void KorvaneVideoControl::applyWhenReady(char lens, int position, AdjustedCrop const& crop)
{
    cancelPendingReframe();
    if (!ipp_is_shregs_done(pipelineIndex)) {
        logger.debug(2, "{} ipp_is_shregs_done not ready, wait", "applyWhenReady");
        pendingReframe = scheduler.schedule_cancelable(
            [this, lens, position, crop] { applyWhenReady(lens, position, crop); }, shregs_retry_interval);
        return;
    }
    ipp_wait_for_shregs_done(pipelineIndex);
    logger.debug(2, "{} ready", "applyWhenReady");
    updateVWinPos(lens, position);
    const int sensor = sensorForLens(lens);
    if (sensor != ipp_sensor_select_get(pipelineIndex) || sensor_get_vwinpos(sensor) == position) {
        ipp_update_regs(pipelineIndex);
        applyLensAndCropWhenReady(lens, crop, position);
        return;
    }
    // The same sensor moves its read-out window: the crop has to follow in
    // the same frame, or one frame shows the old crop in the new window.
    applyLensAndCrop(lens, crop, position);
    ipp_freeze_and_update_regs(pipelineIndex);
    reportFramingDone(lens, crop);
}

void KorvaneVideoControl::applyLensAndCropWhenReady(char lens, AdjustedCrop const& crop, int position)
{
    cancelPendingReframe();
    if (!ipp_is_shregs_done(pipelineIndex)) {
        logger.debug(2, "{} ipp_is_shregs_done not ready, wait", "applyLensAndCropWhenReady");
        pendingReframe = scheduler.schedule_cancelable(
            [this, lens, crop, position] { applyLensAndCropWhenReady(lens, crop, position); }, shregs_retry_interval);
        return;
    }
    ipp_wait_for_shregs_done(pipelineIndex);
    logger.debug(2, "{} ready", "applyLensAndCropWhenReady");
    applyLensAndCrop(lens, crop, position);
    ipp_update_regs(pipelineIndex);
    reportFramingDone(lens, crop);
}

void KorvaneVideoControl::applyLensAndCrop(char lens, AdjustedCrop const& crop, int position)
{
    ipp_sensor_select(pipelineIndex, sensorForLens(lens));
    ipp_roll(pipelineIndex, crop.angle());
    const fpga_crop c = crop.to_fpga_crop();
    const ipp_crop_params params{c.x, c.y, c.width, c.roll};
    ipp_crop(pipelineIndex, position, &params);
}

void KorvaneVideoControl::updateVWinPos(char lens, int position)
{
    // The wide lens never moves its window.
    const int used = lens == 'W' ? sensor_get_vwinpos(0) : position;
    sensor_set_vwinpos(sensorForLens(lens), used, pipelineIndex);
    vWinPos = used;
}

void KorvaneVideoControl::reportPrimaryCrop(director::RotatedRectangle const& crop)
{
    if (!cropReporter)
        return;
    cropReporter(pipelineIndex, ipp_sensor_select_get(pipelineIndex), crop);
    lastReportedCrop = crop;
}

void KorvaneVideoControl::reportFramingDone(char lens, AdjustedCrop const& crop)
{
    const director::RotatedRectangle applied = crop.unadjusted();
    reportPrimaryCrop(applied);
    if (powerOffPending)
        powerSensorsOff();
    // The pipeline's limits may have moved, narrowed or unrolled the crop
    // that was framed: the metadata tells the codec of the crop it was given,
    // as the framing report does, and of the kind of picture it is (in
    // overlay mode the whole view, whatever was framed).
    shownFraming = director::Framing(applied, configuration.getCameraById(lens), applyingType);
    std::vector<unsigned char> bytes = metadataStream.on_framing(shownFraming);
    if (metaDataReporter)
        metaDataReporter(bytes);
}

void KorvaneVideoControl::reportCrop()
{
    reportPrimaryCrop(lastReportedCrop);
    if (secondPipeline)
        secondPipeline->reportCrop();
}

void KorvaneVideoControl::setCropReporter(CropReporter reporter)
{
    cropReporter = std::move(reporter);
}

void KorvaneVideoControl::setMetaDataReporter(MetaDataReporter reporter)
{
    metaDataReporter = std::move(reporter);
}

void KorvaneVideoControl::setCameraLightingConditionsReporter(LightingReporter reporter)
{
    lightingReporter = std::move(reporter);
}

bool KorvaneVideoControl::isAnyReframeInProgress() const
{
    return pendingReframe != nullptr || (secondPipeline && secondPipeline->isReframeInProgress());
}

director::RotatedRectangle KorvaneVideoControl::currentZeroRollCrop() const
{
    if (!hasPipeline())
        return lastReportedCrop;
    const int sensor = ipp_sensor_select_get(pipelineIndex);
    const ipp_crop_params c = current_crop(pipelineIndex, sensor_get_vwinpos(sensor));
    return toRotatedRectangle(fpga_crop{c.x, c.y, c.zoom, 0.0f}, sensor, configuration);
}

// --- Image control ---

void KorvaneVideoControl::setExposureConfig(Velka::CameraConfig const& config)
{
    aaaControl.setExposureConfig(config);
}

std::array<float, 3> KorvaneVideoControl::getWbGain() const
{
    return aaaControl.getWhitebalanceGain();
}

void KorvaneVideoControl::focusCalibration()
{
    aaaControl.focusCalibrateAllow();
}

// --- Diagnostics overlay ---

void KorvaneVideoControl::overlayUpdated()
{
    if (mode == OverlayMode && !overlayRefreshToggle)
        updateDiagnostics();
    overlayRefreshToggle = !overlayRefreshToggle;
}

void KorvaneVideoControl::updateDiagnostics()
{
    const director::RotatedRectangle current = ::getRollCompensatedCrop(currentFraming, logger);
    if (panoramaActive && secondaryFraming.isValid())
        diagnostics.setCrops(current, ::getRollCompensatedCrop(secondaryFraming, logger));
    else
        diagnostics.setCrop(current);
    diagnostics.setRois(regionsOfInterest);
    diagnostics.drawOverlay(configuration.getPrimaryCamera(), currentFraming.getCameraTraits(),
                            configuration.getCameraById(shownLens()));
}

// --- Frame loop, lighting report and sensor power ---

void KorvaneVideoControl::check_for_new_frame()
{
    frameCheckTimer = scheduler.schedule_cancelable([this] { check_for_new_frame(); }, frame_check_interval);
    if (!sensorsPowered)
        return;
    const uint32_t counter = get_frame_counter();
    if (counter == lastFrameCounter)
        return;
    // The register's width differs between FPGA builds, and every build
    // counts at least 16 bits: the low 16 bits step by one from a frame to
    // the next across any wrap.
    if (lastFrameCounter != 0 && static_cast<uint16_t>(counter - lastFrameCounter) != 1)
        logger.debug(1, "{}: frame-skip detected ({}->{})\n", "check_for_new_frame", lastFrameCounter, counter);
    lastFrameCounter = counter;
    on_new_frame();
}

void KorvaneVideoControl::on_new_frame()
{
    if (ipp_suspended(iomapbus()))
        return;
    aaaControl.onNewFrame();
    lfd_task(aaaControl.isStableImage() ? 1 : 0);
    nr_controller_trigger();
}

void KorvaneVideoControl::on_30Hz_tick()
{
    focusTimer = scheduler.schedule_cancelable([this] { on_30Hz_tick(); }, focus_interval);
    if (sensorsPowered)
        aaaControl.on30HzTick();
}

void KorvaneVideoControl::on_1Hz_tick()
{
    sensorCheckTimer = scheduler.schedule_cancelable([this] { on_1Hz_tick(); }, sensor_check_interval);
    sensor_check_slvs_irq_capture();
}

void KorvaneVideoControl::checkCameraLightingConditions()
{
    const int condition = sensorsPowered ? aaaControl.getLightingConditions() : 0;
    logger.debug(2, "Reporting lighting condition = {}", condition);
    if (lightingReporter)
        lightingReporter(static_cast<Velka::LightingConditions>(condition));
    lightingTimer =
        scheduler.schedule_cancelable([this] { checkCameraLightingConditions(); }, lighting_report_interval);
}

void KorvaneVideoControl::powerSensorsOn()
{
    if (powerOffPending) {
        logger.warning("{}", "power-on before power-off completed (power-off ignored)");
        powerOffPending = false;
    }
    if (sensorsPowered)
        return;
    logger.info("{}", "Start power sensor on");
    debug_log_progress(210);
    k90305_block* table = iomapbus();
    debug_log_progress(211);
    init_sensors(table);
    debug_log_progress(212);
    disable_sensor_testpattern(table);
    debug_log_progress(213);
    ipp_resume(table);
    debug_log_progress(214);
    wb_korvane_resume();
    debug_log_progress(215);
    sensorsPowered = true;
    logger.info("{}", "Completed power sensor on");
    debug_log_progress(201);
    aaaControl.leavingStandby();
}

void KorvaneVideoControl::powerSensorsOff()
{
    if (!sensorsPowered)
        return;
    if (isAnyReframeInProgress()) {
        logger.debug(2, "{}", "Suspend power sensor off until crop complete");
        powerOffPending = true;
        return;
    }
    debug_log_progress(220);
    wb_korvane_stop();
    logger.info("{}", "Start power sensor off");
    debug_log_progress(221);
    k90305_block* table = iomapbus();
    debug_log_progress(222);
    ipp_suspend(table);
    debug_log_progress(223);
    sensor_power_all_off(table);
    debug_log_progress(224);
    sensorsPowered = false;
    logger.info("{}", "Completed power sensor off");
    powerOffPending = false;
    debug_log_progress(202);
}

void KorvaneVideoControl::considerPowerSensorsOff()
{
    if (powerOffPending)
        powerSensorsOff();
}

// --- Manual crops, ramps and panorama ---

void KorvaneVideoControl::setCrop(int pipeline, char lens, float x, float y, float width, float roll)
{
    logger.debug(1, "{} pipeline: {} lens: {} x: {} y: {} w: {} roll: {}", "setCrop", pipeline, lens, x, y, width,
                 roll);
    if (pipeline == 1) {
        if (secondPipeline)
            secondPipeline->setCrop(lens, x, y, width, roll);
        else
            logger.error("{}", "Dual pipeline not available");
        return;
    }
    director::CameraTraits const& camera = configuration.getCameraById(lens);
    const director::Crop crop({x, y}, width, width / camera.outputAspectRatio());
    director::Framing framing = createRolledFraming(crop, roll, tiltSource.getCurrentTilt(), camera);
    framing.setFramingType(director::Manual);
    setFraming(framing);
}

void KorvaneVideoControl::ramp(int pipeline, Velka::Ramp const& r)
{
    logger.debug(1, "ramp() pipe: {} pan: {} tilt: {} zoom: {}", pipeline, r.pan, r.tilt, r.zoom);
    if (pipeline == 1) {
        if (secondPipeline)
            secondPipeline->ramp(r);
        else
            logger.error("{}", "Dual pipeline not available");
        return;
    }
    const std::array<uint32_t, 3> requested{r.pan, r.tilt, r.zoom};
    if (requested == lastRamp || !sensorsPowered || !hasPipeline())
        return;
    const int pan = rampMode(r.pan);
    const int tilt = rampMode(r.tilt);
    const int zoom = rampMode(r.zoom);
    if (zoom == 0)
        limitSecondaryZoom(configuration.getCameraById('C').maxZoom(), ZoomLimitAlways);
    ramp_start(pipelineIndex, pan, tilt, zoom);
    if (pan == 2 && tilt == 2 && zoom == 2) {
        const director::RotatedRectangle reached = currentZeroRollCrop();
        const char lens = lensOfSensor(ipp_sensor_select_get(pipelineIndex));
        if (lens != ' ') {
            setFraming(director::Framing(reached, configuration.getCameraById(lens), director::Manual));
            reportPrimaryCrop(reached);
        }
    }
    lastRamp = requested;
}

void KorvaneVideoControl::store_panorama_framings(director::Framing const& left, director::Framing const& right)
{
    leftPanoramaFraming = left;
    rightPanoramaFraming = right;
}

void KorvaneVideoControl::activate_panorama_framings(director::FramingType type)
{
    if (!leftPanoramaFraming.isValid() || !rightPanoramaFraming.isValid())
        return;
    director::Framing left = leftPanoramaFraming;
    left.setFramingType(type);
    setFraming(left);
    director::Framing right = rightPanoramaFraming;
    right.setFramingType(type);
    setSecondaryFraming(right);
}

void KorvaneVideoControl::panoramaOn()
{
    panoramaActive = true;
    aaaControl.panoramaOn();
    if (mode == PassthroughMode)
        activate_panorama_framings(director::Manual);
}

void KorvaneVideoControl::panoramaOff()
{
    panoramaActive = false;
    aaaControl.panoramaOff();
    if (mode != PassthroughMode)
        return;
    director::CameraTraits const& primary = configuration.getPrimaryCamera();
    const director::Framing overview = director::Framing::fullOverview(primary);
    setFraming(director::Framing(overview.getCenter(), panoramaOffHfov, primary, director::Manual, 0.0f));
}

void KorvaneVideoControl::estimate_panorama_framing(float distance)
{
    if (!secondPipeline) {
        logger.error("{}", "Failed to estimate panorama framing because of no dual pipeline");
        return;
    }
    // Also refuses a distance that is not a number.
    if (!(distance >= minimumPanoramaDistance)) {
        logger.error("Failed to estimate panorama framing, distance parameter is too low (distance: {}m, required "
                     "minimum: {}m)",
                     distance, minimumPanoramaDistance);
        return;
    }
    if (distance > maximumPanoramaDistance) {
        logger.error("Failed to estimate panorama framing, distance parameter is too high (distance: {}m, allowed "
                     "maximum: {}m)",
                     distance, maximumPanoramaDistance);
        return;
    }
    const float tilt = tiltSource.getCurrentTilt();

    director::CameraTraits const& leftCamera = configuration.getCameraById('L');
    const auto leftPoints = makePanoramaPoints(leftCamera, distance);
    director::Framing left = director::getHorizontalAlignedFraming(leftPoints[0], leftPoints[1], leftCamera, tilt);
    left.setFramingType(director::Manual);
    director::CameraTraits const& rightCamera = configuration.getCameraById('R');
    const auto rightPoints = makePanoramaPoints(rightCamera, distance);
    const director::Framing right =
        director::getHorizontalAlignedFraming(rightPoints[0], rightPoints[1], rightCamera, tilt);
    if (!left.isValid() || !right.isValid()) {
        logger.error("Failed to estimate panorama framing for distance {}m (tilt {})", distance, tilt);
        return;
    }
    setFraming(left);

    const director::Crop crop = right.toCrop();
    secondPipeline->setCrop('R', crop.centerX(), crop.centerY(), crop.width(), right.getRollAngle());
}

void KorvaneVideoControl::limitSecondaryZoom(float zoom, ZoomLimitType type)
{
    if (!secondPipeline || !(zoom > zoom_share_limit))
        return;
    director::Framing other = secondPipeline->getCurrentFraming();
    if (type == ZoomLimitWhenAbove && !(other.getZoomFactor() > zoom_share_limit))
        return;
    other.zoomTo(1.0f);
    const director::Crop crop = other.toCrop();
    secondPipeline->setCrop(other.getCameraId(), crop.centerX(), crop.centerY(), crop.width(), 0.0f);
}
