#include "focus_korvane/FocuserLens.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "focus_common/focus_logger.h"
#include "focus_korvane/FocuserKorvane.h"
#include "omvar_motor/omvar_motor.h"

namespace {

// Subject distance in metres of a tele lens at minPos + k.
const float distanceFromMotorPositionLookupTable[] = {
    0.88f, 0.94f, 1.0f, 1.06f, 1.14f, 1.23f, 1.33f, 1.45f, 1.6f,  1.77f, 2.0f,  2.28f, 2.66f, 3.2f,
    4.0f,  5.33f, 8.0f, 16.0f, 100.f, 100.f, 100.f, 100.f, 100.f, 100.f, 100.f, 100.f, 100.f, 100.f,
};
constexpr int DISTANCE_ENTRIES = sizeof distanceFromMotorPositionLookupTable / sizeof(float);

// Three overlapping rows of eight columns across the middle of the image,
// and the whole image.
const grid_section sensorRoiTable[] = {
    {10, 16, 14, 8}, {17, 16, 13, 8}, {23, 16, 13, 8}, {29, 16, 13, 8}, {35, 16, 13, 8},
    {41, 16, 13, 8}, {47, 16, 13, 8}, {53, 16, 14, 8}, {10, 20, 14, 8}, {17, 20, 13, 8},
    {23, 20, 13, 8}, {29, 20, 13, 8}, {35, 20, 13, 8}, {41, 20, 13, 8}, {47, 20, 13, 8},
    {53, 20, 14, 8}, {10, 24, 14, 8}, {17, 24, 13, 8}, {23, 24, 13, 8}, {29, 24, 13, 8},
    {35, 24, 13, 8}, {41, 24, 13, 8}, {47, 24, 13, 8}, {53, 24, 14, 8}, {0, 0, 78, 45},
};

Roi toRoi(const grid_section& s)
{
    return Roi{s.y, s.x, s.height, s.width};
}

int roundHalfAway(float v)
{
    return static_cast<int>(std::lround(v));
}

bool isDepthMap()
{
    const FocusSearchAlgorithm* a = FocuserKorvane::config.algorithm;
    return a && std::strcmp(a->name, "DEPTHMAP") == 0;
}

} // namespace

int motorGetPos(const std::string& name)
{
    const int fd = omvar_motor_open(name.c_str());
    if (fd < 0) {
        focus_logger_debug_print(1, "Unable to open motor %s!\n", name.c_str());
        return 0;
    }
    int32_t pos = 0;
    omvar_motor_get_pos(fd, &pos);
    omvar_motor_close(fd);
    return pos;
}

void motorSetPos(const std::string& name, int& pos)
{
    const int fd = omvar_motor_open(name.c_str());
    if (fd < 0) {
        focus_logger_debug_print(1, "Unable to open motor %s!\n", name.c_str());
        return;
    }
    int32_t lo = 0;
    int32_t hi = 0;
    // Without a range the driver's own limits apply.
    if (omvar_motor_get_range(fd, &lo, &hi) == 0)
        pos = std::clamp(pos, static_cast<int>(lo), static_cast<int>(std::max(lo, hi)));
    omvar_motor_goto_pos(fd, pos);
    omvar_motor_close(fd);
}

FocuserLens::FocuserLens(unsigned lensNumber, std::string name, int minimum, int middle, int maximum, int steps)
    : lens(lensNumber), motorName(std::move(name)), minPos(minimum), midPos(middle), maxPos(maximum),
      stepsFromNearToFar(steps), lockedFocusPos(middle), nextPos(middle)
{
    makeAutoTrigger();
    makeRetryTrigger();
}

FocuserLens::~FocuserLens() = default;

const grid_section* FocuserLens::sensorRois()
{
    return sensorRoiTable;
}

unsigned FocuserLens::getRegionNumVals()
{
    return sizeof sensorRoiTable / sizeof sensorRoiTable[0];
}

void FocuserLens::initialize()
{
    const FocusConfig& c = FocuserKorvane::config;
    searchConfig.minPos = minPos;
    searchConfig.midPos = midPos;
    searchConfig.maxPos = maxPos;
    searchConfig.hardMinPos = minPos - 8;
    searchConfig.hardMaxPos = maxPos + 8;
    searchConfig.stepsFromNearToFar = stepsFromNearToFar;
    searchConfig.fineStepSize = 1;
    searchConfig.coarseStepSize = 1;
    searchConfig.findStrategy = FIND_PEAK_REASONABLY_NEAR_MINPOS;
    searchConfig.numRegions = static_cast<unsigned>(c.rows * c.cols);
    searchConfig.layout.rows = c.rows;
    searchConfig.layout.cols = c.cols;
    nextPos = motorGetPos(motorName);
    reset();
}

void FocuserLens::reset()
{
    if (searcher && searcher->isLogging()) {
        focus_logger_debug_print(2, "%s, reset aborted, logging ongoing\n", motorName.c_str());
        return;
    }
    focus_logger_debug_print(2, "%s: reset\n", motorName.c_str());
    clearPendingTrigger();
    searchDir = DIRECTION_NONE;
    framesToSkip = FocuserKorvane::config.skipFrames;
    makeAutoTrigger();
    retryTrigger->stop();
    const FocusSearchAlgorithm* algorithm = FocuserKorvane::config.algorithm;
    searcher.reset(algorithm ? algorithm->create(&searchConfig) : nullptr);
    if (searcher)
        searcher->setName(motorName);
}

void FocuserLens::setCrop(const grid_section& newCrop)
{
    crop = newCrop;
    if (searcher) {
        searcher->setCrop(toRoi(crop));
        const Roi area{crop.y + 1, crop.x + static_cast<int>(0.13 * crop.width), crop.height - 1,
                       static_cast<int>(0.75 * crop.width)};
        searcher->setRoi(area);
    }
    makeAutoTrigger();
    makeRetryTrigger();
}

void FocuserLens::setRoi(const grid_section& area, float)
{
    if (area.x < crop.x || area.x + area.width > crop.x + crop.width || area.y < crop.y ||
        area.y + area.height > crop.y + crop.height)
        focus_logger_debug_print(1, "%s: Dodgy roi/crop-combination (%2d,%2d), %2dx%2d not inside (%2d,%2d), %2dx%2d\n",
                                 motorName.c_str(), area.y, area.x, area.height, area.width, crop.y, crop.x,
                                 crop.height, crop.width);
    if (pendingTrigger)
        focus_logger_debug_print(2, "%s: setting roi to focus on, but sweep is pending. Depthmap may not be good...\n",
                                 motorName.c_str());
    if (searcher)
        searcher->setRoi(toRoi(area));
}

void FocuserLens::setPendingTrigger()
{
    pendingTrigger = true;
    pendingTriggerReported = false;
}

void FocuserLens::clearPendingTrigger()
{
    pendingTrigger = false;
    pendingTriggerReported = false;
}

void FocuserLens::setPendingTriggerIfLocked()
{
    if (isLocked()) {
        focus_logger_debug_print(1, "%s: set pending trigger on locked, before: %s\n", motorName.c_str(),
                                 pendingTrigger ? "Also pending trigger" : "Not pending trigger");
        setPendingTrigger();
    } else {
        focus_logger_debug_print(1, "%s: NOT set pending trigger on sweeping, before: %s\n", motorName.c_str(),
                                 pendingTrigger ? "Pending trigger" : "Not pending trigger");
    }
}

void FocuserLens::stopOngoingSearch(const std::list<FocusRoi>& rois)
{
    if (isLocked())
        return;
    const bool mine = std::any_of(rois.begin(), rois.end(), [&](const FocusRoi& r) { return r.lens == lens; });
    if (!mine) {
        focus_logger_debug_print(1, "%s: --------------------> no updated rois for me!\n", motorName.c_str());
        return;
    }
    focus_logger_debug_print(1, "%s: --------------------> Warning! Scene rois are updated during sweep!\n",
                             motorName.c_str());
    invalidSearch = true;
    searcher->stop();
}

void FocuserLens::setFocusPos(int pos)
{
    nextPos = pos;
    motorSetPos(motorName, pos);
}

int FocuserLens::getFocusPos() const
{
    return motorGetPos(motorName);
}

bool FocuserLens::turn(SearchDir dir) const
{
    return (searchDir == DIRECTION_FAR && dir == DIRECTION_NEAR) ||
           (searchDir == DIRECTION_NEAR && dir == DIRECTION_FAR);
}

int FocuserLens::calcNextPosition(int pos, SearchDir dir)
{
    nextPos = turn(dir) ? pos : pos + dir * searchConfig.fineStepSize;
    return nextPos;
}

void FocuserLens::resetSkipFrame()
{
    framesToSkip = FocuserKorvane::config.skipFrames;
}

bool FocuserLens::skipFrame()
{
    if (framesToSkip > 0) {
        --framesToSkip;
        return true;
    }
    return false;
}

void FocuserLens::printInfo(int level) const
{
    focus_logger_debug_print(0, "%s: Pending trigger: %s\n", motorName.c_str(), pendingTrigger ? "TRUE" : "FALSE");
    focus_logger_debug_print(0, "%s: lockedFocusPos: %d\n", motorName.c_str(), lockedFocusPos);
    if (searcher)
        searcher->printInfo(level);
}

void FocuserLens::getRegionFocusValues(uint32_t* out) const
{
    getRegionFocusValues(out, crop, lens);
}

void FocuserLens::getRegionFocusValues(uint32_t* out, grid_section crop, unsigned lens)
{
    if (FocuserKorvane::config.wholeGrid) {
        const grid_section all{0, 0, AAA_GRID_WIDTH, AAA_GRID_HEIGHT};
        std::vector<focusstat> cells(static_cast<size_t>(AAA_GRID_CELLS) * AAA_NUM_SENSORS);
        if (focusstat_get_all(&all, cells.data()) != 0)
            return;
        for (size_t i = 0; i < AAA_GRID_CELLS; ++i)
            out[i] = cells[i * AAA_NUM_SENSORS + lens].lores_value;
        return;
    }
    const float W = AAA_GRID_WIDTH;
    const float H = AAA_GRID_HEIGHT;
    for (unsigned r = 0; r < getRegionNumVals(); ++r) {
        const grid_section& s = sensorRoiTable[r];
        const float rx = static_cast<float>(s.x) / W;
        const float ry = static_cast<float>(s.y) / H;
        const float rw = static_cast<float>(s.width) / W;
        const float rh = static_cast<float>(s.height) / H;
        const float cw = static_cast<float>(crop.width);
        const float ch = static_cast<float>(crop.height);
        const int x0 = std::clamp(crop.x + roundHalfAway(rx * cw), 0, AAA_GRID_WIDTH - 1);
        const int y0 = std::clamp(crop.y + roundHalfAway(ry * ch), 0, AAA_GRID_HEIGHT - 1);
        const int x1 = std::min(crop.x + roundHalfAway((rx + rw) * cw), AAA_GRID_WIDTH);
        const int y1 = std::min(crop.y + roundHalfAway((ry + rh) * ch), AAA_GRID_HEIGHT);
        const grid_section region{x0, y0, std::max(x1, 1) - x0, std::max(y1, 1) - y0};
        // A crop too small to hold the region leaves it without cells: no
        // contrast there.
        // Only this lens's sensor is read: the focus step asks every lens.
        focusstat average{};
        out[r] = focusstat_get_sensor_average(static_cast<int>(lens), &region, &average) == 0 ? average.lores_value : 0;
    }
}

void FocuserLens::makeAutoTrigger()
{
    // The trigger's samples are as long as what the data function writes:
    // every cell of the grid for the depth map, the regions otherwise.
    const FocusConfig& c = FocuserKorvane::config;
    const unsigned values = c.wholeGrid ? unsigned{AAA_GRID_CELLS} : getRegionNumVals();
    void (*function)(uint32_t*, grid_section, unsigned) = &FocuserLens::getRegionFocusValues;
    autoTrigger = std::make_unique<AutoTrigger>(TriggerData{function, values, crop, lens});
}

void FocuserLens::makeRetryTrigger()
{
    retryTrigger = std::make_unique<RetryTrigger>();
}

void FocuserLens::run()
{
    if (!readyForSearch())
        return;
    if (!searcher)
        return;
    if (searcher->isLockedAndStopped())
        checkTriggers();
    else
        search();
}

bool FocuserLens::readyForSearch()
{
    if (!motorReachedTarget()) {
        motorSetPos(motorName, nextPos);
        framesToSkip = FocuserKorvane::config.skipFrames;
        return false;
    }
    if (autoTrigger->isSceneChanged()) {
        focus_logger_debug_print(2, "Lens %d, autoTrigger triggers!\n", static_cast<int>(lens));
        reset();
        makeRetryTrigger();
        return false;
    }
    if (retryTrigger->timerExpired()) {
        focus_logger_debug_print(2, "Lens %d, retryTrigger triggers!\n", static_cast<int>(lens));
        reset();
        return false;
    }
    if (isLocked()) {
        framesToSkip = FocuserKorvane::config.skipFrames;
        return true;
    }
    if (framesToSkip > 0) {
        --framesToSkip;
        return false;
    }
    return true;
}

bool FocuserLens::motorReachedTarget()
{
    const int current = motorGetPos(motorName);
    if (current == nextPos)
        return true;
    if (isLocked())
        focus_logger_debug_print(3, "Lens %d, Skip frame when in lock, motor is not in place. Current: %d, Next: %d\n",
                                 static_cast<int>(lens), current, nextPos);
    else if (nextPos != minPos && nextPos != maxPos)
        focus_logger_debug_print(2, "Lens %d, Skip frame during search, motor is not in place. Current: %d, Next: %d\n",
                                 static_cast<int>(lens), current, nextPos);
    return false;
}

void FocuserLens::checkTriggers()
{
    if (isDepthMap())
        return;
    retryTrigger->update();
    autoTrigger->update();
}

void FocuserLens::search()
{
    const FocusConfig& c = FocuserKorvane::config;
    std::vector<uint32_t> values(static_cast<size_t>(c.rows * c.cols), 0);
    getRegionFocusValues(values.data(), crop, lens);
    const int p = motorGetPos(motorName);
    searcher->addSample(FocusSample{static_cast<double>(p), values.data()});
    const bool wasLocked = searcher->isLockedAndStopped();
    const Action action = searcher->nextAction();
    handleAction(action, wasLocked);
}

void FocuserLens::handleAction(const Action& action, bool wasLocked)
{
    const int p = motorGetPos(motorName);
    const int l = static_cast<int>(lens);
    if (action.kind == ACTION_GOTO) {
        nextPos = static_cast<int>(std::lround(action.position));
        if (searcher->isLockedAndStopped()) {
            autoTrigger->setReference();
            if (searcher->inFocus()) {
                makeRetryTrigger();
                lockedFocusPos = nextPos;
            } else {
                retryTrigger->start();
                focus_logger_debug_print(2, "Lens %d locked out of focus at %d. Going to previous lock, pos: ", l,
                                         nextPos);
                nextPos = lockedFocusPos;
                focus_logger_debug_print(2, "%d\n", nextPos);
            }
        }
        if (nextPos < minPos) {
            focus_logger_debug_print(
                2,
                "Lens %d, overriding searcher, since nearer than near limit. Not going to to reported lock pos: %d, ",
                l, nextPos);
            nextPos = minPos;
            focus_logger_debug_print(2, "but rather %d\n", nextPos);
        } else if (nextPos > maxPos) {
            nextPos = maxPos;
            focus_logger_debug_print(
                2, "Lens %d, overriding searcher, since farther than far limit. Going to lock, pos = %d => %d\n", l, p,
                maxPos);
        }
    } else if (action.kind == ACTION_STEP) {
        const SearchDir dir = action.direction;
        if (dir < DIRECTION_NEAR || dir > DIRECTION_FAR)
            std::abort();
        static const char* const names[] = {"DIRECTION_NEAR", "DIRECTION_NONE", "DIRECTION_FAR"};
        focus_logger_debug_print(3, "Lens %d, next direction: %s\n", l, names[dir + 1]);
        nextPos = turn(dir) ? p : p + dir * searchConfig.fineStepSize;
        searchDir = dir;
    }
    motorSetPos(motorName, nextPos);
    if (nextPos != p)
        framesToSkip = FocuserKorvane::config.skipFrames;
    if (!wasLocked && searcher->isLockedAndStopped())
        logLock(p);
}

void FocuserLens::logLock(int from) const
{
    focus_logger_debug_print(1, "%s: going from pos = %d to lock: %d ", motorName.c_str(), from, nextPos);
    const int k = nextPos - minPos;
    if (lens == WIDE || k < 0 || k >= DISTANCE_ENTRIES)
        focus_logger_debug_print(1, "(distance not known)\n");
    else
        focus_logger_debug_print(1, "(%4.2f meters)\n", static_cast<double>(distanceFromMotorPositionLookupTable[k]));
}
