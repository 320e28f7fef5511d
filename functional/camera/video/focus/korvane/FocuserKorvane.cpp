#include "focus_korvane/FocuserKorvane.h"

#include <cstdlib>
#include <cstring>

#include "focus_common/focus_logger.h"

namespace {

// Focus motor positions in steps per lens (WIDE, RIGHT, CENTER, LEFT); a
// smaller position focuses nearer.
const int minPosAllDepthMap[NUM_LENSES] = {150, 100, 100, 100};
const int minPosAllOthers[NUM_LENSES] = {149, 101, 101, 101};
const int midPosAllDepthMap[NUM_LENSES] = {165, 114, 114, 114};
const int midPosAllOthers[NUM_LENSES] = {165, 114, 114, 114};
const int maxPosAllDepthMap[NUM_LENSES] = {177, 127, 127, 127};
const int maxPosAllOthers[NUM_LENSES] = {175, 127, 127, 127};
const int stepsFromNearToFar[NUM_LENSES] = {4, 8, 8, 8};

// The number of sensor regions a sample holds with the sweeping algorithms.
constexpr int SENSOR_REGIONS = 25;

} // namespace

FocusConfig FocuserKorvane::config;
const char* const FocuserKorvane::motorNames[NUM_LENSES] = {"focus0", "focus1", "focus2", "focus3"};
const grid_section FocuserKorvane::fullSensor = {0, 0, focusstat_get_grid_width(), focusstat_get_grid_height()};

FocuserKorvane::FocuserKorvane()
{
    makeConfig("DIR");
}

FocuserKorvane::~FocuserKorvane() = default;

void FocuserKorvane::makeConfig(const char* name)
{
    focus_logger_debug_print(1, "makeConfig, %s\n", name);
    const bool depthMap = std::strcmp(name, "DEPTHMAP") == 0;
    config.algorithm = focusSearchAlgorithmGet(name);
    config.rows = depthMap ? AAA_GRID_HEIGHT : SENSOR_REGIONS;
    config.cols = depthMap ? AAA_GRID_WIDTH : 1;
    config.skipFrames = 1;
    config.triggerActiveLens = !depthMap;
    config.triggerOnLensChange = depthMap;
    config.resetOnNewCrop = !depthMap;
    config.triggerOnRoiUpdate = depthMap;
    config.synchronousSearch = depthMap;
    config.trackSceneRois = depthMap;
    config.minPos = depthMap ? minPosAllDepthMap : minPosAllOthers;
    config.midPos = depthMap ? midPosAllDepthMap : midPosAllOthers;
    config.maxPos = depthMap ? maxPosAllDepthMap : maxPosAllOthers;
    config.stepsFromNearToFar = stepsFromNearToFar;
    config.wholeGrid = depthMap;
}

unsigned FocuserKorvane::lensNumber(const std::string& name)
{
    static const char* const names[NUM_LENSES] = {"WIDE", "RIGHT", "CENTER", "LEFT"};
    for (unsigned i = 0; i < NUM_LENSES; ++i)
        if (name == names[i])
            return i;
    std::abort();
}

void FocuserKorvane::initialize()
{
    for (auto& rois : confirmedRois)
        rois.clear();
    for (auto& rois : roisAtSearchStart)
        rois.clear();
    for (auto& distances : roiDistances)
        distances.clear();
    latestRois.clear();
    for (unsigned i = 0; i < NUM_LENSES; ++i) {
        const grid_section crop = lenses[i] ? lenses[i]->getCrop() : fullSensor;
        auto lens = std::make_unique<FocuserLens>(i, motorNames[i], config.minPos[i], config.midPos[i],
                                                  config.maxPos[i], config.stepsFromNearToFar[i]);
        lenses[i] = std::move(lens);
        lenses[i]->initialize();
        lenses[i]->setCrop(crop);
    }
}

int FocuserKorvane::setAlgorithm(const char* name)
{
    if (!focusSearchAlgorithmGet(name))
        return -1;
    makeConfig(name);
    initialize();
    return 0;
}

const char* FocuserKorvane::getAlgorithmName() const
{
    return config.algorithm ? config.algorithm->name : "No search algorithm available";
}

void FocuserKorvane::setOffsets(int CL, int CR)
{
    offsetCL = CL;
    offsetCR = CR;
}

bool FocuserKorvane::isLocked(unsigned lens) const
{
    return lenses[lens]->isLocked();
}

bool FocuserKorvane::isLockedAndStopped(unsigned lens) const
{
    return lenses[lens]->isLockedAndStopped();
}

bool FocuserKorvane::isLocked() const
{
    for (const auto& lens : lenses)
        if (lens->isEnabled() && !lens->isLocked())
            return false;
    return true;
}

bool FocuserKorvane::isLockedAndStopped() const
{
    for (const auto& lens : lenses)
        if (lens->isEnabled() && !lens->isLockedAndStopped())
            return false;
    return true;
}

FocuserKorvane::Locks FocuserKorvane::isIndividualLocked() const
{
    Locks locks{};
    for (unsigned i = 0; i < NUM_LENSES; ++i)
        locks[i] = lenses[i]->isLocked();
    return locks;
}

FocuserKorvane::Locks FocuserKorvane::isIndividualLockedAndStopped() const
{
    Locks locks{};
    for (unsigned i = 0; i < NUM_LENSES; ++i)
        locks[i] = lenses[i]->isLockedAndStopped();
    return locks;
}

void FocuserKorvane::trigger()
{
    for (auto& lens : lenses)
        lens->setPendingTrigger();
}

void FocuserKorvane::trigger(unsigned lens)
{
    lenses[lens]->setPendingTrigger();
}

void FocuserKorvane::triggerNotLocked()
{
    for (size_t i = 0; i < NUM_LENSES; ++i) {
        FocuserLens& lens = *lenses[i];
        if (!lens.isEnabled() || lens.isLocked())
            continue;
        if (!lens.hasPendingTrigger()) {
            focus_logger_debug_print(2, "Trigger not locked focusers, lens %zu. Probably disturbed by AE!\n", i);
            lens.setInvalidSearch(true);
            lens.getSearcher()->stop();
        }
        lens.setPendingTrigger();
    }
}

void FocuserKorvane::setBrenvikMode(bool on)
{
    focus_logger_debug_print(1, "Setting brenvik mode: %d\n", on);
    brenvikMode = on;
    for (unsigned i = 0; i < NUM_LENSES; ++i)
        lenses[i]->setEnabled(!on || i == CENTER);
}

void FocuserKorvane::enableSingle(unsigned lens)
{
    for (unsigned i = 0; i < NUM_LENSES; ++i)
        lenses[i]->setEnabled(i == lens);
}

void FocuserKorvane::enableAll()
{
    for (auto& lens : lenses)
        lens->setEnabled(true);
}

void FocuserKorvane::reset()
{
    for (auto& lens : lenses)
        lens->reset();
}

void FocuserKorvane::run()
{
    focusstat_sync();
    const Locks before = isIndividualLockedAndStopped();
    const Locks beforeLocked = isIndividualLocked();
    for (size_t i = 0; i < NUM_LENSES; ++i) {
        FocuserLens& lens = *lenses[i];
        if (!lens.isEnabled())
            continue;
        handleTrigger(before, static_cast<unsigned>(i));
        lens.run();
        const Locks nowLocked = isIndividualLocked();
        const Locks now = isIndividualLockedAndStopped();
        if (beforeLocked[i] && !nowLocked[i]) {
            focus_logger_debug_print(1, "Lens %zu went from locked to not locked, assuming collection of data\n", i);
            roisAtSearchStart[i] = latestRois;
        }
        if (before[i] || !now[i] || !lens.getSearcher())
            continue;
        const bool success = lens.getSearcher()->isPreviousSuccess();
        const char* motor = lens.getMotorName().c_str();
        focus_logger_debug_print(1, "%s: focusing done, success: %d, invalidSearch: %d!\n", motor, success,
                                 lens.isInvalidSearch());
        if (!success)
            continue;
        if (lens.isInvalidSearch()) {
            focus_logger_debug_print(1, "%s: Invalid search, throw away!\n", motor);
            continue;
        }
        confirmedRois[i] = roisAtSearchStart[i];
        if (lens.getUpdateRoiDistNext()) {
            focus_logger_debug_print(1, "%s: -----------------------------> updateRoiDistNext\n", motor);
            calculateForAllMyRois(static_cast<unsigned>(i));
            lens.setUpdateRoiDistNext(false);
        } else {
            focus_logger_debug_print(1, "%s: -----------------------------> NOT updateRoiDistNext\n", motor);
        }
    }
    if (brenvikMode && lenses[CENTER]->isEnabled() && lenses[CENTER]->isLockedAndStopped())
        followCenterLens();
}

void FocuserKorvane::followCenterLens()
{
    const int pc = lenses[CENTER]->getFocusPos();
    const int pr = lenses[RIGHT]->getFocusPos();
    const int pl = lenses[LEFT]->getFocusPos();
    const int r = pr - offsetCR;
    const int l = pl - offsetCL;
    if (r == l && pc == l)
        return;
    const int g = pc > l ? l + 1 : pc < l ? l - 1 : l;
    focus_logger_debug_print(2, "Brenvik lenses moving from %d, %d to %d\n", l, r, g);
    lenses[RIGHT]->setFocusPos(g + offsetCR);
    lenses[LEFT]->setFocusPos(g + offsetCL);
}

void FocuserKorvane::handleTrigger(const Locks& before, unsigned i)
{
    FocuserLens& lens = *lenses[i];
    if (!lens.hasPendingTrigger())
        return;
    if (static_cast<int>(i) == activeLens && !config.triggerActiveLens) {
        focus_logger_debug_print(3, "skip, on active lens %u...\n", i);
        return;
    }
    if (config.synchronousSearch && !allOtherInactiveLensesLocked(before, i)) {
        if (before[i]) {
            debugPrintPendingTrigger(before, i);
        } else {
            focus_logger_debug_print(
                1, "Trigger pending on lens %u, ongoing sweep on this lens. Stop to avoid bad sweep result!\n", i);
            lens.setInvalidSearch(true);
            lens.setUpdateRoiDistNext(false);
            if (lens.getSearcher())
                lens.getSearcher()->stop();
        }
        return;
    }
    if (config.synchronousSearch)
        focus_logger_debug_print(
            2,
            "Trigger pending for lens %u, require synchronous search, and all other lenses locked, so ready to go!\n",
            i);
    else
        focus_logger_debug_print(
            2, "Trigger pending for lens %u, no requirement for synchronize search, so ready to go!\n", i);
    lens.clearPendingTrigger();
    if (lens.getSearcher())
        lens.getSearcher()->trigger();
    lens.setInvalidSearch(false);
    lens.setUpdateRoiDistNext(true);
    debugPrintRoisForLensWhenTrigger(i);
}

bool FocuserKorvane::allOtherInactiveLensesLocked(const Locks& before, unsigned lens) const
{
    for (unsigned i = 0; i < NUM_LENSES; ++i) {
        if (i == lens || static_cast<int>(i) == activeLens || !lenses[i]->isEnabled())
            continue;
        if (!before[i])
            return false;
    }
    return true;
}

void FocuserKorvane::setCrop(unsigned lens, const grid_section& crop)
{
    if (crop.y < 0 || crop.y + crop.height > AAA_GRID_HEIGHT || crop.x < 0 || crop.x + crop.width > AAA_GRID_WIDTH) {
        focus_logger_debug_print(1, " Invalid crop for lens %d: (%2d, %2d), %2dx%2d\n", static_cast<int>(lens), crop.y,
                                 crop.x, crop.height, crop.width);
        return;
    }
    const grid_section& current = lenses[lens]->getCrop();
    if (static_cast<int>(lens) == activeLens && current.x == crop.x && current.y == crop.y &&
        current.width == crop.width && current.height == crop.height)
        return;
    if (static_cast<int>(lens) != activeLens && config.triggerOnLensChange) {
        focus_logger_debug_print(1, "New lens: %u,\n", lens);
        setPendingTriggers(lens);
    }
    focus_logger_debug_print(1, "New crop/lens combination. lens: %u, crop: (%2d, %2d), %2dx%2d\n", lens, crop.y,
                             crop.x, crop.height, crop.width);
    lenses[lens]->setCrop(crop);
    if (config.resetOnNewCrop)
        lenses[lens]->reset();
    activeLens = static_cast<int>(lens);
}

void FocuserKorvane::setPendingTriggers(unsigned newLens)
{
    for (unsigned i = 0; i < NUM_LENSES; ++i) {
        FocuserLens& lens = *lenses[i];
        if (i == newLens)
            focus_logger_debug_print(
                1, "%s: NOT set pending trigger on next active lens: %u, current active lens %zu, before: %s\n",
                lens.getMotorName().c_str(), newLens, static_cast<size_t>(activeLens),
                lens.hasPendingTrigger() ? "Pending trigger" : "Not pending trigger");
        else
            lens.setPendingTriggerIfLocked();
    }
}

void FocuserKorvane::debugPrintRoisForLensWhenTrigger(unsigned lens) const
{
    size_t mine = 0;
    for (const FocusRoi& r : latestRois)
        mine += r.lens == lens;
    focus_logger_debug_print(2,
                             "Lens %u, rois at time of trigger (number of rois for lens %u: %2zu, total number of "
                             "rois: %2zu):\n",
                             lens, lens, mine, latestRois.size());
    for (const FocusRoi& r : latestRois)
        if (r.lens == lens)
            focus_logger_debug_print(1, "lens %u,  id: %3d, section: (%2d,%2d), %2dx%2d, dist: %f\n", r.lens, r.id,
                                     r.section.y, r.section.x, r.section.height, r.section.width,
                                     static_cast<double>(r.distance));
}

void FocuserKorvane::debugPrintPendingTrigger(const Locks& before, unsigned lens)
{
    FocuserLens& focuser = *lenses[lens];
    if (focuser.isPendingTriggerReported())
        return;
    focus_logger_debug_print(2, "Trigger pending for lens %u, lenses not currently locked and stopped: ", lens);
    for (unsigned i = 0; i < NUM_LENSES; ++i)
        if (!before[i])
            focus_logger_debug_print(2, "%u, ", i);
    focus_logger_debug_print(2, "\n");
    focuser.setPendingTriggerReported();
}
