// A searcher that plays a script, for tests that need a search to go a
// given way: each nextAction takes the next step; with the script used up
// it keeps searching without moving. Install it with `use_scripted()` after
// FocuserKorvane::makeConfig.
#pragma once

#include <deque>

#include "focus_common/FocusSearcher.h"
#include "focus_korvane/FocuserKorvane.h"

namespace focustest {

struct Step {
    Action action;
    bool locks = false;
    bool inFocus = true;
};

struct Script {
    std::deque<Step> steps;
    // New searchers start locked (as if their search had ended).
    bool startLocked = false;
    bool logging = false;
    // checkFocusForRoi answers this plus the region's column.
    int roiAnswer = 100;
    int created = 0;
};

inline Script script;

class ScriptedSearcher : public FocusSearcher {
public:
    bool isLockedAndStopped() const override { return locked; }
    bool isLocked() const override { return locked; }
    bool isPreviousSuccess() const override { return true; }
    bool inFocus() const override { return focused; }
    bool isLogging() const override { return script.logging; }
    Action nextAction() override
    {
        if (script.steps.empty())
            return Action{ACTION_STEP, 0, DIRECTION_NONE};
        const Step step = script.steps.front();
        script.steps.pop_front();
        locked = step.locks;
        focused = step.inFocus;
        return step.action;
    }
    void setRoi(Roi) override {}
    void setCrop(Roi) override {}
    void addSample(FocusSample) override {}
    void printInfo(int) override {}
    void setName(std::string) override {}
    void trigger() override { locked = false; }
    void stop() override { locked = true; }
    int checkFocusForRoi(Roi roi) override { return script.roiAnswer + roi.col; }

    bool locked = script.startLocked;
    bool focused = true;
};

inline FocusSearcher* createScripted(const FocusSearchConfiguration*)
{
    ++script.created;
    return new ScriptedSearcher;
}

inline const FocusSearchAlgorithm scripted{createScripted, "SCRIPTED"};

inline void use_scripted()
{
    script = Script{};
    FocuserKorvane::config.algorithm = &scripted;
}

inline Action go(double position)
{
    return Action{ACTION_GOTO, position, DIRECTION_NONE};
}
inline Action step(SearchDir direction)
{
    return Action{ACTION_STEP, 0, direction};
}

} // namespace focustest
