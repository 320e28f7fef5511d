#include "focus_korvane/focus_korvane.h"

#include <cmath>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "focus_common/focus_logger.h"
#include "focus_korvane/FocuserKorvane.h"
#include "focus_korvane/focus_offset.h"
#include "kvos/kv_mutex.h"

namespace {

kv::mutex focusMutex("Focus");
std::unique_ptr<FocuserKorvane> focuser;

using Guard = std::lock_guard<kv::mutex>;

bool validLens(size_t lens)
{
    return lens < NUM_LENSES;
}

} // namespace

void focus_korvane_start()
{
    Guard lock(focusMutex);
    auto fresh = std::make_unique<FocuserKorvane>();
    focuser = std::move(fresh);
    focuser->initialize();
    const auto [CL, CR] = focus_offset_analyzer_get_offset();
    focuser->setOffsets(static_cast<int>(CL), static_cast<int>(CR));
}

void focus_korvane_stop()
{
    Guard lock(focusMutex);
    focuser.reset();
}

int focus_korvane_is_started()
{
    Guard lock(focusMutex);
    return focuser ? 1 : 0;
}

void focus_korvane_run()
{
    Guard lock(focusMutex);
    if (focuser)
        focuser->run();
}

void focus_korvane_trigger_not_locked()
{
    Guard lock(focusMutex);
    if (focuser)
        focuser->triggerNotLocked();
}

void focus_korvane_trigger()
{
    Guard lock(focusMutex);
    if (focuser)
        focuser->trigger();
}

void focus_korvane_trigger_lens(size_t lens)
{
    Guard lock(focusMutex);
    if (focuser && validLens(lens))
        focuser->trigger(static_cast<unsigned>(lens));
}

void focus_korvane_set_crop(size_t lens, const grid_section* crop)
{
    Guard lock(focusMutex);
    if (focuser && crop && validLens(lens))
        focuser->setCrop(static_cast<unsigned>(lens), *crop);
}

void focus_korvane_set_roi_to_focus_on(const FocusRoi* roi)
{
    Guard lock(focusMutex);
    if (focuser && roi && validLens(roi->lens))
        focuser->setRoiToFocusOn(*roi);
}

void focus_korvane_set_updated_rois_in_scene(const FocusRoi* rois, size_t count)
{
    Guard lock(focusMutex);
    if (!focuser)
        return;
    std::list<FocusRoi> list;
    for (size_t i = 0; rois && i < count; ++i) {
        // The regions come from the scene analysis; one naming no lens would
        // index past the focuser's four.
        if (!validLens(rois[i].lens)) {
            focus_logger_error_print("focus: scene roi %d names lens %u, ignored\n", rois[i].id, rois[i].lens);
            continue;
        }
        list.push_back(rois[i]);
    }
    focuser->setUpdatedRois(list);
}

int focus_korvane_is_search_locked()
{
    Guard lock(focusMutex);
    return !focuser || focuser->isLockedAndStopped() ? 1 : 0;
}

int focus_korvane_is_search_locked_lens(size_t lens)
{
    Guard lock(focusMutex);
    if (!focuser || !validLens(lens))
        return 1;
    return focuser->isLockedAndStopped(static_cast<unsigned>(lens)) ? 1 : 0;
}

void focus_korvane_set_panorama_mode(int on)
{
    Guard lock(focusMutex);
    if (focuser)
        focuser->setBrenvikMode(on != 0);
}

int focus_korvane_get_brenvik_mode()
{
    Guard lock(focusMutex);
    return focuser && focuser->getBrenvikMode() ? 1 : 0;
}

void focus_korvane_set_offsets(float CL, float CR)
{
    Guard lock(focusMutex);
    if (focuser)
        focuser->setOffsets(static_cast<int>(std::lround(CL)), static_cast<int>(std::lround(CR)));
}

void focus_korvane_enable_single_lens(unsigned lens)
{
    Guard lock(focusMutex);
    if (!focuser)
        return;
    // The console passes the number an operator typed.
    if (!validLens(lens)) {
        focus_logger_error_print("focus: no lens %u, single-lens mode unchanged\n", lens);
        return;
    }
    focuser->enableSingle(lens);
}

void focus_korvane_reset()
{
    Guard lock(focusMutex);
    if (focuser)
        focuser->reset();
}

int focus_korvane_set_algorithm(const char* name)
{
    const std::string copy = name;
    Guard lock(focusMutex);
    if (!focuser)
        return -1;
    return focuser->setAlgorithm(copy.c_str());
}

const char* focus_korvane_get_algorithm_name()
{
    Guard lock(focusMutex);
    return focuser ? focuser->getAlgorithmName() : "Focus object not created";
}

void focus_korvane_print_info_lens(size_t lens, int level)
{
    Guard lock(focusMutex);
    if (focuser && validLens(lens))
        focuser->printInfoLens(static_cast<unsigned>(lens), level);
}
