#include "camcore/FocusOffsetCalibrator.h"

#include <cstdlib>

#include "camcore/LensGeometry.h"
#include "exposure_korvane/exposure_korvane.h"
#include "focus_korvane/FocusOffsetCalculator.h"
#include "focus_korvane/focus_korvane.h"
#include "focus_korvane/focus_offset.h"
#include "sensor/sensor.h"

namespace {

constexpr std::chrono::nanoseconds stepPeriod{31'000'000};
constexpr int manualExposure = 3;

} // namespace

FocusOffsetCalibrator::FocusOffsetCalibrator(char lens, director::Scheduler& scheduler, std::function<void()> done)
    : lens(lens), scheduler(scheduler), done(std::move(done)), calculator(FocusOffsetCalculator::getInstance()),
      logger(logging::getLogger("AaaControl"))
{
    if (!this->done)
        std::abort();
    start();
    later([this] { step(); }, stepPeriod);
}

FocusOffsetCalibrator::~FocusOffsetCalibrator()
{
    if (pending)
        scheduler.cancel_event(*pending);
}

void FocusOffsetCalibrator::later(std::function<void()> const& action, std::chrono::nanoseconds delay)
{
    pending = scheduler.schedule_cancelable(action, delay);
}

void FocusOffsetCalibrator::start()
{
    saveVWinPos();
    savedExposureMode = exposureGetMode();
    exposureSetMode(manualExposure);
    alignVWinPos();
    const auto [iris, gain] = exposure_korvane_get_settings(SENSOR_WIDE);
    const bool lightGood = isCameraLightingConditionsGood();
    // A sweep that already runs (the console's) is followed, not restarted.
    calculator->start(ExposureState{lightGood, iris, gain});
}

void FocusOffsetCalibrator::step()
{
    if (calculator->isDone()) {
        finish();
        later(
            [this] {
                // Nothing is left to take back: the owner may now destroy
                // this calibrator, also while the scheduler goes away.
                pending.reset();
                done();
            },
            std::chrono::nanoseconds{0});
        return;
    }
    calculator->step();
    later([this] { step(); }, stepPeriod);
}

void FocusOffsetCalibrator::finish()
{
    exposureSetMode(savedExposureMode);
    if (calculator->failed()) {
        // The calculator still holds the last good result; storing it again
        // would count one measurement twice and stamp it as new.
        logger.warning("{}: focus offset measurement failed, stored offsets kept", "finish");
    } else {
        focus_offset_analyzer_add_offset(calculator->result());
    }
    const auto [CL, CR] = focus_offset_analyzer_get_offset();
    focus_korvane_set_offsets(CL, CR);
    loadVWinPos();
}

void FocusOffsetCalibrator::saveVWinPos()
{
    for (int i = 0; i < 4; ++i)
        savedVWinPos[lensForSensor(i)] = sensor_get_vwinpos(i);
}

void FocusOffsetCalibrator::alignVWinPos()
{
    const char reference = (lens == 'C' || lens == 'L') ? lens : 'R';
    const int v = savedVWinPos.at(reference);
    for (char other : {'R', 'C', 'L'})
        if (other != reference)
            sensor_set_vwinpos_ignore_defpix(sensorForLens(other), v);
}

void FocusOffsetCalibrator::loadVWinPos()
{
    for (int i = 0; i < 4; ++i)
        sensor_set_vwinpos_ignore_defpix(i, savedVWinPos.at(lensForSensor(i)));
}
