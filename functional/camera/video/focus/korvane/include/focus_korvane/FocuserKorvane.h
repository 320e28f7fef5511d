// The auto focus of the four lenses: one lens focuser per lens, the focus
// configuration of the chosen search algorithm, the active lens (the one on
// air), when pending triggers may start searches, Brenvik mode (the side
// lenses follow the centre lens) and the scene's regions of interest.
// Reached only through the focus control interface, under its lock.
#pragma once

#include <array>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "aaa-stats/aaa_stats.h"
#include "focus_common/FocusSearcher.h"
#include "focus_korvane/FocuserLens.h"
#include "focus_korvane/focus_roi.h"

enum : int {
    WIDE = 0,
    RIGHT = 1,
    CENTER = 2,
    LEFT = 3,
    NUM_LENSES = 4,
};

// The focus configuration of the process, rebuilt for each algorithm.
struct FocusConfig {
    const FocusSearchAlgorithm* algorithm = nullptr;
    int rows = 0;
    int cols = 0;
    int skipFrames = 0;
    bool triggerActiveLens = false;
    bool triggerOnLensChange = false;
    bool resetOnNewCrop = false;
    bool triggerOnRoiUpdate = false;
    bool synchronousSearch = false;
    bool trackSceneRois = false;
    const int* minPos = nullptr;
    const int* midPos = nullptr;
    const int* maxPos = nullptr;
    const int* stepsFromNearToFar = nullptr;
    bool wholeGrid = false;
};

class FocuserKorvane {
public:
    using Locks = std::array<bool, NUM_LENSES>;

    static FocusConfig config;
    static const char* const motorNames[NUM_LENSES];
    static const grid_section fullSensor;

    FocuserKorvane();
    ~FocuserKorvane();

    void initialize();
    int setAlgorithm(const char* name);
    const char* getAlgorithmName() const;
    void setOffsets(int CL, int CR);
    int getOffsetCL() const { return offsetCL; }
    int getOffsetCR() const { return offsetCR; }

    void run();
    void trigger();
    void trigger(unsigned lens);
    void triggerNotLocked();

    void setCrop(unsigned lens, const grid_section& crop);
    void setRoiToFocusOn(const FocusRoi& roi);
    void setUpdatedRois(const std::list<FocusRoi>& rois);

    bool isLocked() const;
    bool isLockedAndStopped() const;
    bool isLocked(unsigned lens) const;
    bool isLockedAndStopped(unsigned lens) const;
    Locks isIndividualLocked() const;
    Locks isIndividualLockedAndStopped() const;

    void setBrenvikMode(bool on);
    bool getBrenvikMode() const { return brenvikMode; }
    void enableSingle(unsigned lens);
    void enableAll();
    void reset();
    int getActiveLens() const { return activeLens; }

    void printInfoLens(unsigned lens, int level);

    // The region helpers, public for the console and the tests.
    grid_section calculateAreaInAaaGridToFocusOn(const FocusRoi& roi) const;
    static grid_section makeTorsoSection(const grid_section& section);
    void updateRois(const std::list<FocusRoi>& rois);
    void calculateForAllMyRois(unsigned lens);
    const std::list<FocusRoi>& getLatestRois() const { return latestRois; }
    const std::list<FocusRoi>& getConfirmedRois(unsigned lens) const { return confirmedRois[lens]; }
    const std::map<int, std::list<FocusRoi>>& getRoiDistances(unsigned lens) const { return roiDistances[lens]; }
    FocuserLens& lens(unsigned i) { return *lenses[i]; }

    static void makeConfig(const char* name);
    static unsigned lensNumber(const std::string& name);

private:
    void setPendingTriggers(unsigned newLens);
    void handleTrigger(const Locks& before, unsigned lens);
    bool allOtherInactiveLensesLocked(const Locks& before, unsigned lens) const;
    void followCenterLens();
    void debugPrintRoisForLensWhenTrigger(unsigned lens) const;
    void debugPrintPendingTrigger(const Locks& before, unsigned lens);
    void printRois(const char* label, unsigned lens, const std::list<FocusRoi>& list) const;
    void printRois(const std::list<FocusRoi>& list) const;

    int activeLens = -1;
    std::array<std::unique_ptr<FocuserLens>, NUM_LENSES> lenses;
    bool brenvikMode = false;
    int offsetCL = 0;
    int offsetCR = 0;
    std::array<std::map<int, std::list<FocusRoi>>, NUM_LENSES> roiDistances;
    std::list<FocusRoi> latestRois;
    std::array<std::list<FocusRoi>, NUM_LENSES> confirmedRois;
    std::array<std::list<FocusRoi>, NUM_LENSES> roisAtSearchStart;
};
