// The four-lens focuser's scene regions: what to focus on for a region, the
// merge of the application's region updates, and the history of focus
// positions per region that every valid search adds to.
#include <algorithm>
#include <cassert>
#include <chrono>
#include <set>
#include <vector>

#include "focus_common/focus_logger.h"
#include "focus_korvane/FocuserKorvane.h"

namespace {

const char* lensName(int lens)
{
    static const char* const names[NUM_LENSES] = {"WIDE", "RIGHT", "CENTER", "LEFT"};
    return lens >= 0 && lens < NUM_LENSES ? names[lens] : "<none>";
}

std::list<FocusRoi> sortedByLens(std::list<FocusRoi> rois)
{
    rois.sort([](const FocusRoi& a, const FocusRoi& b) { return a.lens < b.lens; });
    return rois;
}

void printRoi(const FocusRoi& r)
{
    focus_logger_debug_print(
        2, "        scene roi              lens %u, id: %3d, section: (%2d,%2d), %2dx%2d, dist: %f\n", r.lens, r.id,
        r.section.y, r.section.x, r.section.height, r.section.width, static_cast<double>(r.distance));
}

} // namespace

void FocuserKorvane::setRoiToFocusOn(const FocusRoi& roi)
{
    const grid_section area = calculateAreaInAaaGridToFocusOn(roi);
    focus_logger_debug_print(1, "Setting section-roi to focus on, lens %u, id %d, (%2d,%2d), %2dx%2d\n", roi.lens,
                             roi.id, area.y, area.x, area.height, area.width);
    lenses[roi.lens]->setRoi(area, roi.distance);
}

grid_section FocuserKorvane::calculateAreaInAaaGridToFocusOn(const FocusRoi& roi) const
{
    const std::list<FocusRoi>& confirmed = confirmedRois[roi.lens];
    const grid_section& crop = lenses[roi.lens]->getCrop();
    if ((roi.id < 0 && roi.id != FOCUS_ROI_MOVED) || confirmed.empty()) {
        focus_logger_debug_print(
            2,
            "calculateAreaInAaaGridToFocusOn for lens %u, id = %3d, depthMapRois.size() = %zu , go "
            "for global (IE, entire crop)\n",
            roi.lens, roi.id, confirmed.size());
        return crop;
    }
    focus_logger_debug_print(2,
                             "calculateAreaInAaaGridToFocusOn for lens %u, id == %3d, current pos (%2d,%2d), %2dx%2d, "
                             "dist:%f \n",
                             roi.lens, roi.id, roi.section.y, roi.section.x, roi.section.height, roi.section.width,
                             static_cast<double>(roi.distance));
    auto found = std::find_if(confirmed.begin(), confirmed.end(),
                              [&](const FocusRoi& c) { return c.id == roi.id && c.lens == roi.lens; });
    if (roi.depthMapInvalid)
        focus_logger_debug_print(2, "%s: Invalid depthmap!\n", motorNames[roi.lens]);
    if (found != confirmed.end()) {
        const grid_section& s = found->section;
        focus_logger_debug_print(2, "Found roi %d among confirmed, pos: (%2d,%2d), %2dx%2d \n", found->id, s.y, s.x,
                                 s.height, s.width);
        const grid_section torso = makeTorsoSection(s);
        focus_logger_debug_print(2, "roi pos, torso: (%2d,%2d), %2dx%2d \n", torso.y, torso.x, torso.height,
                                 torso.width);
        return torso;
    }
    focus_logger_debug_print(
        2, "Didn't find the right lens/id combination for generated depth map, lens: %u, id: %d!\n", roi.lens, roi.id);
    for (const FocusRoi& c : confirmed)
        focus_logger_debug_print(2, "     found confirmed roi              lens: %u, id: %d\n", c.lens, c.id);
    focus_logger_debug_print(1, "Setting roi to focus on, full section: (%2d,%2d), %2dx%2d\n", crop.y, crop.x,
                             crop.height, crop.width);
    const int h = static_cast<int>(crop.height * 0.8);
    const int w = static_cast<int>(crop.width * 0.5);
    const int y = crop.y + (crop.height - h) / 2;
    const int x = crop.x + (crop.width - w) / 2;
    focus_logger_debug_print(1, "Setting roi to focus on, reduced section (%2d,%2d), %2dx%2d\n", y, x, h, w);
    return grid_section{x, y, w, h};
}

grid_section FocuserKorvane::makeTorsoSection(const grid_section& section)
{
    int left = section.x - section.width;
    int top = section.y;
    int bottom = section.y + 4 * section.height;
    int right = section.x + 2 * section.width;
    focus_logger_debug_print(2, "makeTorsoSection pos, extend to torso: %2d, %2d, %2d, %2d \n", top, left, bottom,
                             right);
    top = std::clamp(top, 0, AAA_GRID_HEIGHT - 1);
    bottom = std::clamp(bottom, 0, AAA_GRID_HEIGHT - 1);
    left = std::clamp(left, 0, AAA_GRID_WIDTH - 1);
    right = std::clamp(right, 0, AAA_GRID_WIDTH - 1);
    focus_logger_debug_print(2, "makeTorsoSection pos, inside legal area: %2d, %2d, %2d, %2d \n", top, left, bottom,
                             right);
    return grid_section{left, top, right - left + 1, bottom - top + 1};
}

void FocuserKorvane::setUpdatedRois(const std::list<FocusRoi>& rois)
{
    focus_logger_debug_print(2, "New scene rois (#rois: %zu):\n", rois.size());
    printRois(rois);
    if (config.trackSceneRois)
        updateRois(rois);
    focus_logger_debug_print(2, "Updated set of scene rois (#rois: %zu):\n", latestRois.size());
    printRois(latestRois);
    if (config.triggerOnRoiUpdate)
        for (const FocusRoi& r : rois)
            lenses[r.lens]->setPendingTrigger();
}

void FocuserKorvane::updateRois(const std::list<FocusRoi>& rois)
{
    focus_logger_debug_print(1, "Updated scene rois!\n");
    for (auto& lens : lenses)
        lens->stopOngoingSearch(rois);
    for (const FocusRoi& r : rois)
        latestRois.remove_if([&](const FocusRoi& old) { return old.lens == r.lens; });
    for (const FocusRoi& r : rois)
        if (r.id >= 0)
            latestRois.push_back(r);
}

void FocuserKorvane::calculateForAllMyRois(unsigned lens)
{
    const char* motor = motorNames[lens];
    if (confirmedRois[lens].empty()) {
        focus_logger_debug_print(1, "%s: No rois!\n", motor);
        return;
    }
    std::vector<FocusRoi> mine;
    for (const FocusRoi& r : confirmedRois[lens])
        if (r.lens == lens)
            mine.push_back(r);
    if (mine.empty()) {
        focus_logger_debug_print(1, "%s: No rois for me!\n", motor);
        return;
    }
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::duration d) {
        return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    };
    const Clock::time_point start = Clock::now();
    focus_logger_debug_print(1,
                             "\n\n\n=================> for lens %u, calculate pos for %zu rois, current lockPos = %d\n",
                             lens, mine.size(), lenses[lens]->getLockedFocusPos());
    FocusSearcher* searcher = lenses[lens]->getSearcher();
    for (const FocusRoi& r : mine) {
        focus_logger_debug_print(1, "%s: roi with lens: %u, id %d, (%2d,%2d), %2dx%2d: \n", motor, r.lens, r.id,
                                 r.section.y, r.section.x, r.section.height, r.section.width);
        assert(r.lens == lens);
        const grid_section area = makeTorsoSection(r.section);
        const Clock::time_point before = Clock::now();
        const int pos = searcher ? searcher->checkFocusForRoi(Roi{area.y, area.x, area.height, area.width}) : -1;
        focus_logger_debug_print(1, "Time duration: %d ms\n", ms(Clock::now() - before));
        FocusRoi entry = r;
        entry.distance = static_cast<float>(pos);
        roiDistances[lens][r.id].push_back(entry);
    }
    focus_logger_debug_print(1, "%s: Time duration total: %d ms\n\n\n", motor, ms(Clock::now() - start));
}

void FocuserKorvane::printRois(const char* label, unsigned lens, const std::list<FocusRoi>& list) const
{
    const char* motor = motorNames[lens];
    if (list.empty()) {
        focus_logger_debug_print(0, "%s: %s, empty\n", motor, label);
        return;
    }
    const size_t mine =
        static_cast<size_t>(std::count_if(list.begin(), list.end(), [&](const FocusRoi& r) { return r.lens == lens; }));
    focus_logger_debug_print(0, "%s: %s, num this lens: %zu / num total: %zu\n", motor, label, mine, list.size());
    for (const FocusRoi& r : list)
        if (r.lens == lens)
            printRoi(r);
}

void FocuserKorvane::printRois(const std::list<FocusRoi>& list) const
{
    for (const FocusRoi& r : sortedByLens(list))
        printRoi(r);
}

void FocuserKorvane::printInfoLens(unsigned lens, int level)
{
    const int saved = focus_logger_debug_print_get_level();
    focus_logger_debug_print_set_level(100);
    const char* motor = motorNames[lens];
    focus_logger_debug_print(0, "Brenvik mode: %s\n", brenvikMode ? "enabled" : "disabled");
    focus_logger_debug_print(0, "Algorithm: %s\n", getAlgorithmName());
    focus_logger_debug_print(0, "Active lens: %s (%zu)\n", lensName(activeLens), static_cast<size_t>(activeLens));
    printRois("confirmedRois", lens, confirmedRois[lens]);
    printRois("latestRois", lens, latestRois);

    focus_logger_debug_print(0, "%s: All distances histogram:\n", motor);
    std::vector<int> positions;
    for (const auto& [id, list] : roiDistances[lens])
        for (const FocusRoi& r : list)
            if (r.distance >= 0)
                positions.push_back(static_cast<int>(r.distance));
    focus_logger_debug_print(0, "%s: ", motor);
    for (const std::string& text : layoutHistogram(makeHistogram(positions))) {
        if (text == "\n")
            focus_logger_debug_print(0, "\n%s: ", motor);
        else
            focus_logger_debug_print(0, "%4s", text.c_str());
    }
    focus_logger_debug_print(0, "\n");

    if (!roiDistances[lens].empty()) {
        std::set<int> active;
        for (const FocusRoi& r : confirmedRois[lens])
            active.insert(r.id);
        focus_logger_debug_print(0, "%s: Roi Distances:\n", motor);
        for (const auto& [id, list] : roiDistances[lens]) {
            focus_logger_debug_print(0, "%s: %s id: %4d: ", motor, active.count(id) ? "Active  " : "Inactive", id);
            for (const FocusRoi& r : list)
                focus_logger_debug_print(0, "%3.1f, ", static_cast<double>(r.distance));
            focus_logger_debug_print(0, "\n");
        }
    }
    lenses[lens]->printInfo(level);
    focus_logger_debug_print(0, "\n");
    focus_logger_debug_print_set_level(saved);
}
