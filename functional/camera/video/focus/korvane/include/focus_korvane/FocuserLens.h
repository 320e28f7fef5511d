// The focus of one lens: reads the lens's focus statistics over its crop,
// feeds them to its searcher, turns the searcher's actions into motor moves,
// waits for the motor, and watches a locked lens for scene changes and for
// a lock that was out of focus. Called only by the four-lens focuser.
#pragma once

#include <list>
#include <memory>
#include <string>

#include "aaa-stats/aaa_stats.h"
#include "focus_common/FocusSearcher.h"
#include "focus_korvane/FocusTrigger.h"
#include "focus_korvane/focus_roi.h"

class FocuserLens {
public:
    FocuserLens(unsigned lens, std::string motorName, int minPos, int midPos, int maxPos, int stepsFromNearToFar);
    ~FocuserLens();
    FocuserLens(const FocuserLens&) = delete;
    FocuserLens& operator=(const FocuserLens&) = delete;

    // Fills the search configuration, takes the motor's position as target
    // and starts a search.
    void initialize();
    void reset();
    // One focus step.
    void run();

    void setCrop(const grid_section& crop);
    const grid_section& getCrop() const { return crop; }
    void setRoi(const grid_section& area, float distance);

    void setPendingTrigger();
    void clearPendingTrigger();
    void setPendingTriggerIfLocked();
    bool hasPendingTrigger() const { return pendingTrigger; }
    bool isPendingTriggerReported() const { return pendingTriggerReported; }
    void setPendingTriggerReported() { pendingTriggerReported = true; }
    void stopOngoingSearch(const std::list<FocusRoi>& rois);

    void setFocusPos(int pos);
    int getFocusPos() const;
    int getLockedFocusPos() const { return lockedFocusPos; }
    int getNextPos() const { return nextPos; }

    bool isEnabled() const { return enabled; }
    void setEnabled(bool on) { enabled = on; }
    bool isInvalidSearch() const { return invalidSearch; }
    void setInvalidSearch(bool on) { invalidSearch = on; }
    bool getUpdateRoiDistNext() const { return updateRoiDistNext; }
    void setUpdateRoiDistNext(bool on) { updateRoiDistNext = on; }
    const std::string& getMotorName() const { return motorName; }

    // The searcher, null while the configured algorithm is not built in.
    FocusSearcher* getSearcher() const { return searcher.get(); }
    // A lens without a searcher has nothing to search: it counts as locked.
    bool isLocked() const { return !searcher || searcher->isLocked(); }
    bool isLockedAndStopped() const { return !searcher || searcher->isLockedAndStopped(); }

    void printInfo(int level) const;
    AutoTrigger& getAutoTrigger() { return *autoTrigger; }

    bool turn(SearchDir dir) const;
    int calcNextPosition(int pos, SearchDir dir);
    void resetSkipFrame();
    bool skipFrame();
    void getRegionFocusValues(uint32_t* out) const;

    // The 25 regions of the middle band of a crop (plus the whole crop) on
    // the 78 x 45 reference grid.
    static const grid_section* sensorRois();
    static unsigned getRegionNumVals();
    // The region values of `lens` over `crop`: the 25 region averages, or
    // every cell when the configuration takes the whole grid.
    static void getRegionFocusValues(uint32_t* out, grid_section crop, unsigned lens);

private:
    bool readyForSearch();
    bool motorReachedTarget();
    void checkTriggers();
    void search();
    void handleAction(const Action& action, bool wasLocked);
    void makeAutoTrigger();
    void makeRetryTrigger();
    void logLock(int from) const;

    unsigned lens;
    std::string motorName;
    int minPos;
    int midPos;
    int maxPos;
    int stepsFromNearToFar;
    std::unique_ptr<FocusSearcher> searcher;
    bool enabled = true;
    grid_section crop{0, 0, AAA_GRID_WIDTH, AAA_GRID_HEIGHT};
    bool pendingTrigger = false;
    bool pendingTriggerReported = false;
    int lockedFocusPos;
    bool invalidSearch = false;
    bool updateRoiDistNext = true;
    FocusSearchConfiguration searchConfig{};
    int nextPos;
    SearchDir searchDir = DIRECTION_NONE;
    int framesToSkip = 0;
    std::unique_ptr<AutoTrigger> autoTrigger;
    std::unique_ptr<RetryTrigger> retryTrigger;
};

// The focus motor's position, 0 when it cannot be opened.
int motorGetPos(const std::string& name);
// Sends the motor to `pos` clamped into its range; `pos` takes the clamped
// value. Nothing moves when the motor cannot be opened.
void motorSetPos(const std::string& name, int& pos);
