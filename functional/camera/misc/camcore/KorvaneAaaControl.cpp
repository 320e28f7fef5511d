#include "camcore/KorvaneAaaControl.h"

#include <cstdlib>

#include "exposure_korvane/exposure_korvane.h"
#include "focus_korvane/focus_korvane.h"
#include "focus_korvane/focus_offset.h"
#include "ipp/ipp.h"
#include "kv/require/require.h"
#include "kvos/kvos_time.h"
#include "sensor/sensor.h"
#include "wb_korvane/wb_korvane.h"

#define AAA_REQUIRE(cond) KV_REQUIRE(cond, #cond, "functional/camera/misc/camcore/KorvaneAaaControl", __func__)

namespace {

// A lens switch waits for the new lens's focus, but not much longer than a
// second after the crop reached its focuser.
constexpr uint64_t focusWaitUs = 1'000'999;
constexpr float facesDistance = 5.0f;

uint64_t now64()
{
    return static_cast<uint64_t>(KVOS_now64());
}

} // namespace

KorvaneAaaControl::KorvaneAaaControl(director::Config const& config, director::Scheduler& scheduler)
    : config(config),
      logger(logging::getLogger("AaaControl")), pendingCropSetting{director::EMPTY_CROP, ' ', invalidVWinPos()},
      activeCropSetting{director::EMPTY_CROP, ' ', invalidVWinPos()}, roiAnalyzer(config, logger), scheduler(scheduler)
{
    if (ipp_count() > 0) {
        for (int i = 0; i < 4; ++i)
            activeCropSetting.vWinPos[lensForSensor(i)] = sensor_get_vwinpos(i);
        wb_korvane_init();
        focus_korvane_start();
        exposureCreate();
        exposureSetPanoramaMode(panoramaMode);
        focus_korvane_set_panorama_mode(panoramaMode);
        imageControlStarted = true;
    }
    cropsChanged();
}

KorvaneAaaControl::~KorvaneAaaControl()
{
    // A running calibration is dropped without its completion.
    focusCalibrator.reset();
    if (imageControlStarted) {
        exposureDestroy();
        wb_korvane_exit();
    }
}

void KorvaneAaaControl::cropsChanged()
{
    roiAnalyzer.updateCrops(pendingCropSetting, activeCropSetting);
}

void KorvaneAaaControl::onNewFrame()
{
    if (!imageControlStarted)
        return;
    exposureRun();
    if (!exposureIsAELocked())
        focus_korvane_trigger_not_locked();
    wb_korvane_task();
}

void KorvaneAaaControl::on30HzTick()
{
    if (imageControlStarted && exposureIsAELocked())
        focus_korvane_run();
}

bool KorvaneAaaControl::isStableImage() const
{
    return exposureIsAELocked() && focus_korvane_is_search_locked();
}

void KorvaneAaaControl::setPendingCrop(char lens, director::Crop const& crop, int vWinPos)
{
    std::map<char, int> windows = activeCropSetting.vWinPos;
    windows.at(lens) = vWinPos;
    pendingCropSetting = CropSetting{crop, lens, windows};
    cropsChanged();
    if (!focusCalibrator)
        applyCropAutoFocus();
}

void KorvaneAaaControl::applyCropAutoFocus()
{
    sendCropToFocuser();
    setRoiToFocusOn();
    focusCropTime = now64();
}

void KorvaneAaaControl::sendCropToFocuser() const
{
    AAA_REQUIRE(pendingCropSetting.lens != ' ');
    const char lens = pendingCropSetting.lens;
    const grid_section section =
        convertToGridSection(config.getCameraById(lens), pendingCropSetting.crop, pendingCropSetting.vWinPos.at(lens));
    focus_korvane_set_crop(static_cast<size_t>(sensorForLens(lens)), &section);
}

void KorvaneAaaControl::setRoiToFocusOn() const
{
    const char pending = pendingCropSetting.lens;
    const char active = activeCropSetting.lens;
    FocusRoi roi;
    if (pending != ' ' && active != ' ' &&
        pendingCropSetting.vWinPos.at(pending) != activeCropSetting.vWinPos.at(active)) {
        logger.debug(1, "{}, vWinPos changed, {} -> {}, so go for global!", "setRoiToFocusOn",
                     activeCropSetting.vWinPos.at(active), pendingCropSetting.vWinPos.at(pending));
        const unsigned sensor = static_cast<unsigned>(sensorForLens(pending));
        focus_korvane_trigger_lens(sensor);
        roi = roiAnalyzer.makeGlobalFocusRoi(sensor);
        roi.id = FOCUS_ROI_MOVED;
        roi.depthMapInvalid = true;
    } else {
        roi = roiAnalyzer.focusRoiForMostRelevantPerson();
    }
    focus_korvane_set_roi_to_focus_on(&roi);
}

bool KorvaneAaaControl::isReadyToApplyCrop() const
{
    if (pendingCropSetting.lens == ' ')
        return false;
    if (focusCalibrator)
        return false;
    if (pendingCropSetting.lens == activeCropSetting.lens)
        return true;
    if (focus_korvane_is_search_locked_lens(static_cast<size_t>(sensorForLens(pendingCropSetting.lens))))
        return true;
    if (focusCropTime == 0)
        return true;
    return now64() - focusCropTime > focusWaitUs;
}

void KorvaneAaaControl::cropApplied()
{
    AAA_REQUIRE(pendingCropSetting.lens != ' ');
    activeCropSetting = pendingCropSetting;
    focusCropTime = 0;
    cropsChanged();
    applyCropAutoExposure();
}

void KorvaneAaaControl::applyCropAutoExposure() const
{
    AAA_REQUIRE(activeCropSetting.lens != ' ');
    if (!imageControlStarted)
        return;
    const char lens = activeCropSetting.lens;
    director::CameraTraits const& camera = config.getCameraById(lens);
    director::Crop const& crop = activeCropSetting.crop;
    const grid_section section = convertToGridSection(camera, crop, activeCropSetting.vWinPos.at(lens));
    exposureSetCrop(static_cast<unsigned>(sensorForLens(lens)), &section);

    director::CameraTraits const& wide = config.getCameraById('W');
    auto onWide = [&](director::SensorPosition p) {
        return p.toCameraCoordinate(camera, facesDistance).toStandardCoordinate(camera).toSensorPosition(wide);
    };
    const director::SensorPosition topLeft = onWide({crop.left(), crop.top()});
    const director::SensorPosition bottomRight = onWide({crop.right(), crop.bottom()});
    exposureSetCropForFaces(topLeft.x, topLeft.y, bottomRight.x, bottomRight.y);
}

void KorvaneAaaControl::updateRois(std::vector<director::RegionOfInterest> const& rois)
{
    roiAnalyzer.updateRois(rois);
}

void KorvaneAaaControl::panoramaOn()
{
    panoramaMode = true;
    if (!imageControlStarted)
        return;
    exposureSetPanoramaMode(true);
    focus_korvane_set_panorama_mode(true);
}

void KorvaneAaaControl::panoramaOff()
{
    panoramaMode = false;
    if (!imageControlStarted)
        return;
    exposureSetPanoramaMode(false);
    focus_korvane_set_panorama_mode(false);
}

void KorvaneAaaControl::focusCalibrateAllow()
{
    if (focusCalibrator) {
        logger.debug(1, "{}: Ongoing calibration\n", "focusCalibrateAllow");
        return;
    }
    if (!imageControlStarted || !focus_offset_analyzer_need_new_offset()) {
        logger.debug(1, "{}: Don't bother to run calibration\n", "focusCalibrateAllow");
        return;
    }
    logger.debug(1, "{}: Need to run calibration\n", "focusCalibrateAllow");
    exposureSetPanoramaMode(true);
    focus_korvane_set_panorama_mode(true);
    focusCalibrator = std::make_unique<FocusOffsetCalibrator>(activeCropSetting.lens, scheduler,
                                                              [this] { cleanupAfterFocusCalibrate(); });
}

void KorvaneAaaControl::cleanupAfterFocusCalibrate()
{
    logger.debug(1, "{}: Done with calibration", "cleanupAfterFocusCalibrate");
    exposureSetPanoramaMode(panoramaMode);
    focus_korvane_set_panorama_mode(panoramaMode);
    if (pendingCropSetting.lens != ' ')
        applyCropAutoFocus();
    // The gate opens now; the calibrator whose completion runs this goes
    // with the next event, once its callable has returned.
    std::shared_ptr<FocusOffsetCalibrator> finished(std::move(focusCalibrator));
    scheduler.schedule_now([finished] {});
}

void KorvaneAaaControl::setExposureConfig(Velka::CameraConfig const& config) const
{
    if (!imageControlStarted)
        return;
    exposureManualSetIndex(config.exposure_level);
    exposureSetMode(config.exposure_auto ? 0 : 3);
    exposureSetAlgorithm(config.face_exposure ? EXPOSURE_ALGORITHM_FACE : EXPOSURE_ALGORITHM_AVERAGE);
    exposureBacklightCompensationSetMode(config.backlight_compensation ? 1 : 0);
}

void KorvaneAaaControl::leavingStandby() const
{
    if (imageControlStarted)
        exposureResume();
}

int KorvaneAaaControl::getLightingConditions() const
{
    if (!imageControlStarted)
        return 0;
    const int condition = getCameraLightingConditions();
    if (condition < 0 || condition > 3)
        std::abort();
    return condition;
}

std::array<float, 3> KorvaneAaaControl::getWhitebalanceGain() const
{
    float gains[3] = {1.0f, 1.0f, 1.0f};
    wb_korvane_get_dgain(gains);
    return {gains[2], gains[1], gains[0]};
}

void KorvaneAaaControl::restartOngoingFocusing() const
{
    focus_korvane_trigger_not_locked();
}

bool KorvaneAaaControl::focusTimerExpired() const
{
    return focusCropTime == 0 || now64() - focusCropTime > focusWaitUs;
}
