// The sweep searcher: steps the lens over its whole range one fine step at
// a time, then goes to the nearest position where any region peaked.
#include <cassert>
#include <climits>
#include <vector>

#include "focus_common/FocusSearcher.h"
#include "focus_common/focus_logger.h"

namespace {

// A search runs START, SWEEPING, FIND_PEAK, LOCKED, moved on by nextAction; START repeats until a
// sample has been taken at minPos.
enum SweepState {
    SWEEP_STATE_LOCKED = 0,
    SWEEP_STATE_START = 1,
    SWEEP_STATE_SWEEPING = 3,
    SWEEP_STATE_FIND_PEAK = 4,
};

class FocusSearcherSweep : public FocusSearcher {
public:
    explicit FocusSearcherSweep(const FocusSearchConfiguration& configuration) : config(configuration) {}

    bool isLockedAndStopped() const override { return state == SWEEP_STATE_LOCKED; }
    bool isLocked() const override { return state == SWEEP_STATE_LOCKED; }
    bool isPreviousSuccess() const override { return true; }
    bool inFocus() const override { return true; }
    bool isLogging() const override { return false; }
    void setRoi(Roi) override {}
    void setCrop(Roi) override {}
    void printInfo(int) override {}
    void setName(std::string) override {}
    int checkFocusForRoi(Roi) override { return -1; }

    // Only the state changes here. Samples of the previous search stay until nextAction sees the
    // lens at minPos and clears them.
    void trigger() override { state = SWEEP_STATE_START; }

    void stop() override
    {
        focus_logger_debug_print(1, "Stop search!\n");
        state = SWEEP_STATE_LOCKED;
    }

    void addSample(FocusSample sample) override
    {
        focus_logger_debug_print(1, "New sample: %.2f", sample.position);
        // The values pointer is good only during this call, while findPeak reads the whole sweep
        // later, so the numbers are copied.
        Sample copy{sample.position, std::vector<uint32_t>(sample.values, sample.values + config.numRegions)};
        for (uint32_t value : copy.values)
            focus_logger_debug_print(2, ", %8d", static_cast<int>(value));
        focus_logger_debug_print(1, "\n");
        samples.push_back(std::move(copy));
    }

    Action nextAction() override;

private:
    struct Sample {
        double position;
        std::vector<uint32_t> values;
    };
    unsigned findPeak();

    FocusSearchConfiguration config;
    int state = SWEEP_STATE_START;
    std::vector<Sample> samples;
    int sweepFrom = 0;
    int sweepTo = 0;
};

// Takes each region's highest sample and returns the smallest of those positions: with peaks at 40
// and 25 the answer is 25. Needs at least one sample; with no regions it returns UINT_MAX, which
// nextAction limits to maxPos.
unsigned FocusSearcherSweep::findPeak()
{
    double nearest = static_cast<double>(UINT_MAX);
    for (size_t r = 0; r < config.numRegions; ++r) {
        const Sample* best = &samples.front();
        for (size_t i = 1; i < samples.size(); ++i) {
            const Sample& s = samples[i];
            focus_logger_debug_print(2, "findPeak, reg %zu, %f: %d\n", r, s.position, static_cast<int>(s.values[r]));
            // Strictly greater, so among equal values the earliest sample wins, which in a sweep
            // towards maxPos is the one nearest minPos.
            if (s.values[r] > best->values[r])
                best = &s;
        }
        if (best->position < nearest)
            nearest = best->position;
    }
    return static_cast<unsigned>(nearest);
}

// Needs addSample first, because the newest sample stands for where the lens is now. With minPos
// 0, maxPos 10 and fineStepSize 4 the sweep goes to 0, 4, 8 and then 10, since 12 is limited; the
// sample at 10 ends it.
Action FocusSearcherSweep::nextAction()
{
    focus_logger_debug_print(
        2, "State: %d, fineStepSize = %d, coarseStepSize = %d, minpos = %d, maxpos = %d, midpos = %d\n", state,
        config.fineStepSize, config.coarseStepSize, config.minPos, config.maxPos, config.midPos);
    assert(!samples.empty());
    const unsigned last = static_cast<unsigned>(samples.back().position);
    unsigned target = last;
    switch (state) {
    case SWEEP_STATE_START:
        sweepFrom = config.minPos;
        sweepTo = config.maxPos;
        if (last == static_cast<unsigned>(config.minPos)) {
            // Drops whatever was sampled on the way here or in an earlier search, this sample
            // included; the target is minPos again, so the sweep gets a fresh first sample there.
            samples.clear();
            state = SWEEP_STATE_SWEEPING;
        }
        target = static_cast<unsigned>(config.minPos);
        break;
    case SWEEP_STATE_SWEEPING:
        if (last < static_cast<unsigned>(sweepTo)) {
            target = last + static_cast<unsigned>(config.fineStepSize);
        } else {
            focus_logger_debug_print(2, "go to find peak!\n");
            // The target stays at the last position for this call; findPeak runs on the next one.
            state = SWEEP_STATE_FIND_PEAK;
        }
        break;
    case SWEEP_STATE_FIND_PEAK:
        target = findPeak();
        state = SWEEP_STATE_LOCKED;
        break;
    case SWEEP_STATE_LOCKED: break;
    default: assert(!"sweep searcher in an unknown state");
    }
    if (target < static_cast<unsigned>(config.minPos))
        target = static_cast<unsigned>(config.minPos);
    else if (target > static_cast<unsigned>(config.maxPos))
        target = static_cast<unsigned>(config.maxPos);
    return Action{ACTION_GOTO, static_cast<double>(target), DIRECTION_NONE};
}

} // namespace

FocusSearcher* FocusSearcherSweepCreate(const FocusSearchConfiguration* configuration)
{
    return new FocusSearcherSweep(*configuration);
}
