// The direction searcher: steps the lens one way while watching every
// region's contrast, turns where the decisions say so, and confirms the
// nearest sharp peak with a second pass over the last part of the way.
#include <cassert>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "focus_common/DirPeakInfo.h"
#include "focus_common/FocusSearcher.h"
#include "focus_common/focus_logger.h"

namespace {

enum SearchState {
    SEARCH_STATE_LOCKED = 0,
    SEARCH_STATE_INIT = 1,
    SEARCH_STATE_SEARCHING = 2,
    SEARCH_STATE_CONFIRM = 3,
};
// Indexed directly by the state value, so the order here must follow SearchState, and a new state
// needs its name at the same index.
const char* const SearchStateName[] = {"SEARCH_STATE_LOCKED", "SEARCH_STATE_INIT", "SEARCH_STATE_SEARCHING",
                                       "SEARCH_STATE_CONFIRM"};

// Turns a search may make; the request after the last one stops it.
constexpr int MAX_TURNS = 3;

// Whether the next searcher line starts a new line: shared by every lens, so
// that their lines keep one discipline.
bool prefix = true;

const char* strategyName(FindStrategy strategy)
{
    switch (strategy) {
    case FIND_PEAK_NEAREST_MINPOS: return "FIND_PEAK_NEAREST_MINPOS";
    case FIND_PEAK_REASONABLY_NEAR_MINPOS: return "FIND_PEAK_REASONABLY_NEAR_MINPOS";
    case FIND_PEAK_NEAREST_CURPOS: return "FIND_PEAK_NEAREST_CURPOS";
    }
    // The switch has no default, so a strategy value outside the three known ones ends the process
    // here instead of returning a null name.
    std::abort();
}

Action gotoAction(double position)
{
    return Action{ACTION_GOTO, position, DIRECTION_NONE};
}

Action stepAction(SearchDir direction)
{
    return Action{ACTION_STEP, 0, direction};
}

// The caller drives this with pairs of calls: addSample stores what the lens saw, then nextAction
// answers with the next movement. A triggered search runs from INIT through SEARCHING and usually
// CONFIRM back to LOCKED; a newly built object starts in SEARCHING without a trigger.
class FocusSearcherDir : public FocusSearcher {
public:
    explicit FocusSearcherDir(const FocusSearchConfiguration& configuration);

    bool isLockedAndStopped() const override { return state == SEARCH_STATE_LOCKED; }
    bool isLocked() const override { return state == SEARCH_STATE_LOCKED; }
    bool isPreviousSuccess() const override { return true; }
    bool inFocus() const override { return inFocusFlag; }
    bool isLogging() const override { return false; }
    Action nextAction() override;
    void setRoi(Roi) override {}
    void setCrop(Roi) override {}
    void addSample(FocusSample sample) override;
    void printInfo(int) override { log(1, "State: %s\n", SearchStateName[state]); }
    void setName(std::string newName) override { name = std::move(newName); }
    // Changes the state and nothing else. The old history and flags stay until nextAction sees the
    // lens at rest and calls startSearch.
    void trigger() override { state = SEARCH_STATE_INIT; }
    void stop() override
    {
        log(1, "Stop search!\n");
        state = SEARCH_STATE_LOCKED;
    }
    int checkFocusForRoi(Roi) override { return -1; }

private:
    // The implicit this pointer counts as argument 1 for the attribute, so the format string is
    // number 3 and its values start at 4.
    void log(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    const char* stateName() const { return SearchStateName[state]; }
    // peek(0) is the newest entry and higher indices go back in time. At least one sample must be
    // stored, which nextAction checks before it enters any state.
    double newestPosition() const { return samples->positions.peek(0); }
    void startSearch();
    Action failSearch();

    // The decisions of the searching state.
    void searchingStateHandler(SearchState& newState, double& lockPos, SearchDir& newDirection);
    void farSearchHandler(SearchState& newState, double& lockPos, SearchDir& newDirection);
    void nearSearchHandler(SearchState& newState, double& lockPos, bool& turn);
    void turn(SearchState& newState, double& lockPos, SearchDir& newDirection);
    void stopSearch(const char* why, SearchState& newState, double& lockPos);
    void confirm(SearchState& newState, double& lockPos);
    bool any(PeakState s) const;
    bool anyExpected() const;

    Action startConfirmation(double p);
    void compare();

    // The searcher holds its own copy of the configuration, and startSearch takes the starting
    // bounds from it again for every search.
    FocusSearchConfiguration config;
    SearchState state = SEARCH_STATE_SEARCHING;
    std::unique_ptr<PeakInfo> peakInfo;
    std::unique_ptr<ContrastSamples> samples;
    // The first pass, copied aside by startConfirmation, so that compare can hold it against the
    // samples of the second pass.
    std::unique_ptr<ContrastSamples> savedSamples;
    int turnCount = 0;
    bool turnedOnce = false;
    // Soft limits of the search. Each handler refreshes the limit behind the lens, so a limit lies
    // outside minPos or maxPos only when the lens itself was last seen out there while moving away
    // from it.
    int nearBound;
    int farBound;
    int stepsFromNearToFar;
    bool bouncedNear = false;
    bool bouncedFar = false;
    SearchDir direction = DIRECTION_NONE;
    bool inFocusFlag = false;
    // Where the lens is sent once the search locks. The handlers below take a reference parameter
    // of the same name that hides this member, so they can be run on a replay without changing it.
    double lockPos;
    // Despite its name, the position at which the second pass ends: the oldest sample of the
    // stretch being repeated, cut to a whole number.
    unsigned confirmStart = 0;
    std::string name;

    // Bounds on the two moving states, so that a motor that does not follow
    // cannot keep a search going for ever.
    int searchSteps = 0;
    int searchStepLimit = 0;
    int confirmSteps = 0;
    // The last sample could not be used; the next action ends the search.
    bool sampleRefused = false;
    // Scratch row with one value per region, sized once in the constructor and refilled for each
    // replayed sample.
    std::vector<uint32_t> replayValues;
};

// All three containers are sized from the same numRegions, which is what lets one region index r
// be used across peakInfo, samples and savedSamples.
FocusSearcherDir::FocusSearcherDir(const FocusSearchConfiguration& configuration)
    : config(configuration), peakInfo(std::make_unique<PeakInfo>(configuration.numRegions)),
      samples(std::make_unique<ContrastSamples>(configuration.numRegions)),
      savedSamples(std::make_unique<ContrastSamples>(configuration.numRegions)), nearBound(configuration.minPos),
      farBound(configuration.maxPos), stepsFromNearToFar(configuration.stepsFromNearToFar),
      lockPos(configuration.midPos), replayValues(configuration.numRegions)
{
}

void FocusSearcherDir::log(int level, const char* format, ...)
{
    // Hidden lines are not even formatted: the searcher logs on every sample.
    va_list args;
    va_start(args, format);
    focus_logger_prefixed_vprint(level, prefix, name, format, args);
    va_end(args);
}

void FocusSearcherDir::addSample(FocusSample sample)
{
    // Positions come from the motor driver and values from the statistics:
    // a sample the decisions cannot work with ends the search instead.
    const double position = sample.position;
    // The bounds also protect later code: the handlers cast positions through unsigned to int,
    // which is defined only for values from 0 up to INT32_MAX. isfinite comes first because NaN
    // would pass both comparisons.
    if (!std::isfinite(position) || position < 0 || position > INT32_MAX || !sample.values) {
        focus_logger_error_print("%s%sAutofocus: unusable sample at position %f, search ended\n", name.c_str(),
                                 name.empty() ? "" : ": ", position);
        sampleRefused = true;
        return;
    }
    // All values are checked before anything is stored. A refused sample therefore leaves no trace
    // in the history, and positions and region values keep equal lengths, so index i means the
    // same sample in each of them.
    for (unsigned r = 0; r < samples->numRegions; ++r)
        if (sample.values[r] > static_cast<uint32_t>(INT32_MAX)) {
            focus_logger_error_print("%s%sAutofocus: focus value %u of region %u out of range, search ended\n",
                                     name.c_str(), name.empty() ? "" : ": ", sample.values[r], r);
            sampleRefused = true;
            return;
        }

    // Has to be read before the push below, after which the newest position is the current one.
    // The first sample reports its distance from 0.
    const double previous = samples->positions.size() > 0 ? newestPosition() : 0;
    log(2, "N: %6.2f, (%6.2f)", position, position - previous);
    samples->positions.push(position);
    for (unsigned r = 0; r < samples->numRegions; ++r) {
        focus_logger_debug_print(2, ", %8d", static_cast<int>(sample.values[r]));
        samples->regions[r].push(sample.values[r]);
    }
    log(2, "\n");
}

// Begins a search with empty histories, so a new sample must arrive before the next nextAction.
// The direction is not touched here: a direction left by an earlier search carries over into this
// one.
void FocusSearcherDir::startSearch()
{
    peakInfo = std::make_unique<PeakInfo>(config.numRegions);
    samples = std::make_unique<ContrastSamples>(config.numRegions);
    savedSamples = std::make_unique<ContrastSamples>(config.numRegions);
    state = SEARCH_STATE_SEARCHING;
    nearBound = config.minPos;
    farBound = config.maxPos;
    lockPos = config.midPos;
    turnCount = 0;
    turnedOnce = bouncedNear = bouncedFar = inFocusFlag = false;
    confirmStart = 0;
    searchSteps = 0;
}

// The lens goes back to the last position that gave a usable sample.
Action FocusSearcherDir::failSearch()
{
    // Cleared here so that one bad sample ends one search and does not block the next. With an
    // empty history lockPos keeps its earlier value, which is midPos after construction or
    // startSearch.
    sampleRefused = false;
    if (samples->positions.size() > 0)
        lockPos = newestPosition();
    // A searcher that is already locked keeps its focus verdict; only a search that was still
    // running loses it.
    if (state != SEARCH_STATE_LOCKED) {
        inFocusFlag = false;
        log(3, "Focus search locked\n");
        state = SEARCH_STATE_LOCKED;
    }
    return gotoAction(lockPos);
}

Action FocusSearcherDir::nextAction()
{
    log(3, "%s, range = (%d, %d, %d)\n", stateName(), config.minPos, config.midPos, config.maxPos);
    // Every state below reads the newest position, so an empty history must be caught first.
    // Starting a search, turning and starting the confirmation all clear the history, so calling
    // twice without a sample in between ends the search.
    if (sampleRefused || samples->positions.size() == 0)
        return failSearch();

    switch (state) {
    case SEARCH_STATE_LOCKED: return gotoAction(newestPosition());

    case SEARCH_STATE_INIT:
        lockPos = newestPosition();
        // Two equal positions in a row mean the lens has come to rest. Until then the lens is told
        // to stay at its newest position.
        if (samples->positions.size() >= 2 && samples->positions.peek(0) == samples->positions.peek(1)) {
            startSearch();
            return stepAction(direction);
        }
        return gotoAction(lockPos);

    case SEARCH_STATE_SEARCHING: {
        // The limit is worked out on the first step only, when the newest position still tells
        // where the lens started. With a hard range of 0 to 1000, midPos 500 and a start at 700,
        // it is 4 * 1002 + 200 = 4208 steps.
        if (searchSteps++ == 0) {
            // Every pass of a search crosses at most the hard range, plus the
            // way in from where the lens stood.
            const int span = config.hardMaxPos - config.hardMinPos + 1;
            searchStepLimit =
                (MAX_TURNS + 1) * (span + 1) + static_cast<int>(std::fabs(newestPosition() - config.midPos));
        }
        SearchState newState = SEARCH_STATE_SEARCHING;
        double p = 0;
        SearchDir newDirection = direction;
        searchingStateHandler(newState, p, newDirection);
        // Checked after the handler, so a decision made on the last allowed step still counts.
        // stopSearch leaves the state at either CONFIRM or LOCKED, so this ends the searching
        // state for certain.
        if (newState == SEARCH_STATE_SEARCHING && searchSteps > searchStepLimit) {
            // The handler may have asked for a turn in this same call; that is taken back, since
            // the locked branch below stores newDirection.
            newDirection = direction;
            stopSearch("%s: Step limit -> stop!\n", newState, p);
        }
        if (newState == SEARCH_STATE_CONFIRM)
            return startConfirmation(p);
        if (newState == SEARCH_STATE_LOCKED) {
            lockPos = p;
            log(3, "Focus search locked\n");
            state = SEARCH_STATE_LOCKED;
            direction = newDirection;
            return gotoAction(lockPos);
        }
        // Contrast curves are judged along one direction of travel, so a turn starts with an empty
        // history. Choosing the first direction is not a turn and keeps its sample. Confirmation
        // has already returned above, because it still needs the history.
        if (newDirection != direction && direction != DIRECTION_NONE) {
            log(2, "Search algorithm turn reset.\n");
            turnedOnce = false;
            samples->clear();
            peakInfo->reset();
            inFocusFlag = false;
        }
        state = newState;
        direction = newDirection;
        return stepAction(direction);
    }

    case SEARCH_STATE_CONFIRM: {
        const double cur = newestPosition();
        // The second pass is as long as the stretch it repeats, which the
        // history bounds.
        const bool more =
            (direction == DIRECTION_FAR && confirmStart > cur) || (direction == DIRECTION_NEAR && confirmStart < cur);
        // Goes on until the lens reaches or crosses confirmStart. The counter ends the pass even
        // if the position never gets there, and compare then works with what was collected.
        if (more && ++confirmSteps <= static_cast<int>(ContrastSamples::HISTORY))
            return stepAction(direction);
        compare();
        log(3, "Focus search locked\n");
        state = SEARCH_STATE_LOCKED;
        return gotoAction(lockPos);
    }
    }
    std::abort();
}

bool FocusSearcherDir::any(PeakState s) const
{
    for (unsigned r = 0; r < peakInfo->numRegions; ++r)
        if (peakInfo->considered(r) && peakInfo->regions[r].state == s)
            return true;
    return false;
}

bool FocusSearcherDir::anyExpected() const
{
    return any(PEAK_EXPECTED) || any(PEAK_EXPECTED_STILL_RISING);
}

// Applies the rules to the newest sample and reports through the references instead of acting.
// nextAction carries the result out, while startConfirmation calls the same rules on replayed
// samples and uses only newState.
void FocusSearcherDir::searchingStateHandler(SearchState& newState, double& lockPos, SearchDir& newDirection)
{
    newState = state;
    lockPos = 0;
    newDirection = direction;
    // Must come first, as both handlers decide from the region states this call brings up to date.
    peakInfo->update(*samples);
    if (direction == DIRECTION_NONE) {
        // A lens exactly at midPos goes far. With midPos 500, a start at 600 goes near and a start
        // at 400 goes far.
        newDirection = newestPosition() > config.midPos ? DIRECTION_NEAR : DIRECTION_FAR;
        log(2, "%s: No direction, go towards mid, %d\n", stateName(), newDirection);
    } else if (direction == DIRECTION_FAR) {
        farSearchHandler(newState, lockPos, newDirection);
    } else {
        // The near handler only asks for a turn; turn itself then decides between turning and
        // stopping, from the bounces and the turn count.
        bool turnRequested = false;
        nearSearchHandler(newState, lockPos, turnRequested);
        if (turnRequested)
            turn(newState, lockPos, newDirection);
    }
}

// Rules for travel towards higher positions, tried in order: a passed peak, all regions found,
// some found, and last the bounce at the far end. Returning without touching newState or
// newDirection means one more step far.
void FocusSearcherDir::farSearchHandler(SearchState& newState, double& lockPos, SearchDir& newDirection)
{
    const double position = newestPosition();
    nearBound = std::min(static_cast<int>(static_cast<unsigned>(position)), config.minPos);
    if (any(PEAK_PASSED)) {
        // After a bounce at the near end that side has been searched already, so a passed peak is
        // no reason to go back, and the rules below are still tried.
        if (bouncedNear) {
            log(1, "%s: Going far, passed peak, but we bounced before, so DON'T turn!\n", stateName());
        } else if (!(config.findStrategy == FIND_PEAK_REASONABLY_NEAR_MINPOS && turnCount > 0)) {
            log(1, "%s: Going far, passed peak, so turn!\n", stateName());
            turn(newState, lockPos, newDirection);
            return;
        }
    }
    // Stays true when no region is considered, so that case goes to confirmation as well, where
    // confirm falls back to the newest position.
    bool allFound = true;
    for (unsigned r = 0; r < peakInfo->numRegions; ++r)
        if (peakInfo->considered(r) && peakInfo->regions[r].state != PEAK_FOUND)
            allFound = false;
    if (allFound) {
        log(1, "%s: Going far, found peak, change state!\n", stateName());
        confirm(newState, lockPos);
        return;
    }
    if (any(PEAK_FOUND)) {
        // Before the first turn, a region of unknown state could still have its peak on the near
        // side, so the search turns to look there. After a turn, or with no unknown region, the
        // found peak is taken.
        if (turnCount > 0 || !any(PEAK_UNKNOWN)) {
            log(1, "%s: Going far, found peak, change state!\n", stateName());
            confirm(newState, lockPos);
        } else {
            log(1, "%s: Going far, found peak, so turn!\n", stateName());
            turn(newState, lockPos, newDirection);
        }
        return;
    }
    // The soft bound may be overrun while a region still expects a peak, the hard one may not.
    // With farBound 700 and hardMaxPos 800, a rising region carries the lens past 700, but at 800
    // it bounces regardless.
    if (position < config.hardMaxPos && (position < farBound || anyExpected()))
        return;
    log(1, "%s: Bounce far!\n", stateName());
    bouncedFar = true;
    if (bouncedNear)
        stopSearch("%s: Has bounced on opposite end as well -> stop!\n", newState, lockPos);
    else
        turn(newState, lockPos, newDirection);
}

// Rules for travel towards lower positions. First come the cases that settle the search for every
// strategy, then the rule of the configured strategy, and last the bounce at the near end.
void FocusSearcherDir::nearSearchHandler(SearchState& newState, double& lockPos, bool& turnRequested)
{
    const double position = newestPosition();
    farBound = std::max(static_cast<int>(static_cast<unsigned>(position)), config.maxPos);

    unsigned considered = 0, found = 0, passed = 0;
    for (unsigned r = 0; r < peakInfo->numRegions; ++r) {
        if (!peakInfo->considered(r))
            continue;
        ++considered;
        found += peakInfo->regions[r].state == PEAK_FOUND;
        passed += peakInfo->regions[r].state == PEAK_PASSED;
    }
    // Every considered region is settled and at least one has a found peak, so going nearer can
    // bring nothing new. If all were merely passed, the strategies below decide about turning.
    if (considered == 0 || (found + passed == considered && found > 0)) {
        log(1, "%s: Going near, found nearest peak, so change state!\n", stateName());
        confirm(newState, lockPos);
        return;
    }
    if (found > 0 && !any(PEAK_EXPECTED)) {
        // u becomes the farthest estimated peak among the found regions. Without a usable estimate
        // it is -1, and since positions are not negative the difference below is then negative
        // too.
        double u = 0;
        for (unsigned r = 0; r < peakInfo->numRegions; ++r)
            if (peakInfo->considered(r) && peakInfo->regions[r].state == PEAK_FOUND) {
                const double estimate = peakInfo->interpolatePeak(peakInfo->regions[r]);
                if (estimate != -1 && estimate > u)
                    u = estimate;
            }
        if (u == 0)
            u = -1;
        // Enough ground lies between the peak and the lens to stop looking for a nearer one. With
        // stepsFromNearToFar at 100 and a peak at 600, this holds from position 500 downwards.
        // FIND_PEAK_NEAREST_MINPOS skips it and keeps looking nearer.
        if (u - position >= stepsFromNearToFar && config.findStrategy != FIND_PEAK_NEAREST_MINPOS) {
            log(1, "%s: Going near, found peak, change state!\n", stateName());
            confirm(newState, lockPos);
            return;
        }
    }

    switch (config.findStrategy) {
    case FIND_PEAK_NEAREST_MINPOS:
        if (passed == considered) {
            log(1, "%s: Going near, all regions have a peak in the other direction, so turn!\n", stateName());
            turnRequested = true;
            return;
        }
        break;
    case FIND_PEAK_REASONABLY_NEAR_MINPOS: {
        // The farthest peak position among the passed regions, or -1 if there is none. The turn
        // needs the lens to be stepsFromNearToFar below it, or every considered region to have
        // been passed.
        double w = 0;
        for (unsigned r = 0; r < peakInfo->numRegions; ++r)
            if (peakInfo->considered(r) && peakInfo->regions[r].state == PEAK_PASSED &&
                peakInfo->regions[r].peakPos != -1 && peakInfo->regions[r].peakPos > w)
                w = peakInfo->regions[r].peakPos;
        if (w == 0)
            w = -1;
        const bool reasonablySure = passed > 0 && !any(PEAK_EXPECTED) && w - position >= stepsFromNearToFar;
        if (reasonablySure || passed == considered) {
            log(1, "%s: Going near, reasonably sure all regions have a peak in the other direction, so turn!\n",
                stateName());
            turnRequested = true;
            return;
        }
        break;
    }
    case FIND_PEAK_NEAREST_CURPOS: {
        // This strategy also waits for regions that only may expect a peak, a state the bounce
        // test at the end does not count.
        const bool expected = anyExpected() || any(PEAK_MAYBE_EXPECTED);
        if (found > 0 && !expected) {
            if (turnedOnce) {
                log(1, "%s: Going near, found some peak, but already turned once so ignore it!\n", stateName());
            } else {
                log(1, "%s: Going near, found some peak, no other expected, so turn and change state!\n", stateName());
                confirm(newState, lockPos);
                turnedOnce = true;
            }
            return;
        }
        if (passed > 0 && !expected) {
            if (turnedOnce) {
                log(1, "%s: Going near, passed some peak, but already turned once so ignore it!\n", stateName());
            } else {
                log(1, "%s: Going near, passed some peak, no other expected, so turn and change state!\n", stateName());
                turnRequested = true;
                turnedOnce = true;
            }
            return;
        }
        break;
    }
    }

    if (position > config.hardMinPos && (position > nearBound || anyExpected()))
        return;
    log(1, "%s: Bounce near!\n", stateName());
    bouncedNear = true;
    // A found peak is preferred to another pass: at the near end the search settles for it even
    // though other regions are still undecided.
    if (found > 0) {
        log(1, "%s: Going near, found at least one peak, so lock on that!\n", stateName());
        confirm(newState, lockPos);
    } else {
        turnRequested = true;
    }
}

void FocusSearcherDir::turn(SearchState& newState, double& lockPos, SearchDir& newDirection)
{
    // Both ends have been reached, so another pass would cover the same ground. The callers set
    // their bounce flag before asking for the turn, which this test depends on.
    if (bouncedNear && bouncedFar) {
        stopSearch("%s: Has bounced on opposite end as well -> stop!\n", newState, lockPos);
    } else if (turnCount >= MAX_TURNS) {
        stopSearch("%s: Turn max -> stop!\n", newState, lockPos);
    } else {
        newDirection = direction == DIRECTION_NEAR ? DIRECTION_FAR : DIRECTION_NEAR;
        ++turnCount;
        log(2, "%s: turn count = %d\n", stateName(), turnCount);
    }
}

// Ends the search with the best that is known: a peak in the regions, then one in the global
// region, then midPos out of focus. The text in why is used as a format string and must hold
// exactly one %s, for the state name.
void FocusSearcherDir::stopSearch(const char* why, SearchState& newState, double& lockPos)
{
    log(1, why, stateName());
    if (peakInfo->findNearestPeak() != -1) {
        log(1, "%s: found peak, so go to that\n", stateName());
        confirm(newState, lockPos);
        return;
    }
    // Set only after the ordinary regions gave nothing, since it changes where the second
    // findNearestPeak call looks.
    peakInfo->useGlobalRegion = true;
    if (peakInfo->findNearestPeak() != -1) {
        log(1, "%s: found peak in global region\n", stateName());
        confirm(newState, lockPos);
        return;
    }
    log(1, "%s: found no peak, even in global region\n", stateName());
    newState = SEARCH_STATE_LOCKED;
    lockPos = config.midPos;
    inFocusFlag = false;
}

void FocusSearcherDir::confirm(SearchState& newState, double& lockPos)
{
    newState = SEARCH_STATE_CONFIRM;
    lockPos = peakInfo->findNearestPeak();
    if (lockPos != -1)
        return;
    // No found region gives an estimate (its samples around the peak share a
    // position): lock on the nearest of their own peak positions rather than
    // on -1, which the lens would take as its near limit.
    lockPos = newestPosition();
    bool first = true;
    for (unsigned r = 0; r < peakInfo->numRegions; ++r)
        if (peakInfo->considered(r) && peakInfo->regions[r].state == PEAK_FOUND &&
            (first || peakInfo->regions[r].peakPos < lockPos)) {
            lockPos = peakInfo->regions[r].peakPos;
            first = false;
        }
}

// Works out which part of the first pass to repeat and sends the lens back over it. The history
// must hold at least one sample; p is the position to lock on afterwards.
Action FocusSearcherDir::startConfirmation(double p)
{
    *savedSamples = *samples;
    // The replay runs the real handlers, which read and set these flags. Bounces left from the
    // search would steer the replayed decisions.
    bouncedNear = bouncedFar = false;
    std::vector<bool> active(peakInfo->numRegions);
    log(1, "activeRegions: ");
    for (unsigned r = 0; r < peakInfo->numRegions; ++r) {
        // Recorded before the replay resets peakInfo. Only regions found in the first pass take
        // part in compare.
        active[r] = peakInfo->regions[r].state == PEAK_FOUND;
        log(1, "%d, ", active[r] ? 1 : 0);
    }
    log(1, "\n");

    // Replays ever longer recent stretches of the first pass until the rules
    // reach confirmation again: the second pass repeats that stretch.
    const int level = focus_logger_debug_print_get_level();
    focus_logger_debug_print_set_level(0);
    const ContrastSamples& saved = *savedSamples;
    for (unsigned n = 0; n < saved.positions.size(); ++n) {
        samples->clear();
        peakInfo->reset();
        turnCount = 0;
        // Runs from the oldest sample of the stretch to the newest, because peek counts backwards.
        // For n = 2 the samples 2, 1 and 0 are added in that order.
        for (unsigned i = n + 1; i-- > 0;) {
            for (unsigned r = 0; r < saved.numRegions; ++r)
                replayValues[r] = saved.regions[r].peek(i);
            samples->add(saved.positions.peek(i), replayValues.data());
            // The newest sample is left out because searchingStateHandler makes that update
            // itself; doing it here as well would count the sample twice.
            if (i != 0)
                peakInfo->update(*samples);
        }
        peakInfo->activeRegions = active;
        SearchState newState = SEARCH_STATE_SEARCHING;
        double ignoredPos = 0;
        SearchDir ignoredDir = direction;
        searchingStateHandler(newState, ignoredPos, ignoredDir);
        if (newState == SEARCH_STATE_CONFIRM)
            break;
    }
    focus_logger_debug_print_set_level(level);

    // The oldest sample of the last replayed stretch, or of the whole history if the rules never
    // reached confirmation.
    confirmStart = static_cast<unsigned>(samples->positions.peek(samples->positions.size() - 1));
    lockPos = p;
    // Heads back to where the stretch began. If the first pass went near from 560 to 500,
    // confirmStart is 560 and the newest position 500, so the second pass goes far until it
    // reaches 560.
    direction = confirmStart < newestPosition() ? DIRECTION_NEAR : DIRECTION_FAR;
    samples->clear();
    confirmSteps = 0;
    state = SEARCH_STATE_CONFIRM;
    return stepAction(direction);
}

// Decides whether the second pass saw the same contrast as the first. Each active region gets the
// mean squared relative difference of its values, and the worst region is held against the
// threshold.
void FocusSearcherDir::compare()
{
    const std::vector<bool> active = peakInfo->activeRegions;
    log(2, "Compare: ");
    const ContrastSamples& saved = *savedSamples;
    double lowest = 0, highest = 0;
    for (unsigned i = 0; i < saved.positions.size(); ++i) {
        const double q = saved.positions.peek(i);
        if (i == 0 || q < lowest)
            lowest = q;
        if (i == 0 || q > highest)
            highest = q;
    }
    double max = 0;
    for (unsigned r = 0; r < peakInfo->numRegions; ++r) {
        if (!active[r]) {
            log(2, "IGNORE, ");
            continue;
        }
        double sum = 0;
        unsigned used = 0;
        for (unsigned j = 0; j < samples->regions[r].size(); ++j) {
            const double q = samples->positions.peek(j);
            // Second-pass samples outside the span of the first pass have no counterpart there and
            // are left out of the mean.
            if (saved.positions.size() == 0 || q < lowest || q > highest)
                continue;
            ++used;
            unsigned nearest = 0;
            // Finds the first-pass sample closest in position. The strict comparison keeps the
            // newer one on a tie: for q = 500 with 505 newest and 495 behind it, 505 stays.
            for (unsigned i = 1; i < saved.positions.size(); ++i)
                if (std::fabs(saved.positions.peek(i) - q) < std::fabs(saved.positions.peek(nearest) - q))
                    nearest = i;
            // Signed 64-bit values let the difference go below zero when the second pass was
            // weaker. A value of 1020 against a saved 1000 gives 0.02, which adds 0.0004 to the
            // sum.
            const int64_t a = samples->regions[r].peek(j);
            const int64_t b = saved.regions[r].peek(nearest);
            if (b != 0) {
                const double relative = static_cast<double>(a - b) / static_cast<double>(b);
                sum += relative * relative;
            }
        }
        const double result = used > 0 ? sum / used : 0;
        log(2, "%5.4f, ", result);
        if (result > max)
            max = result;
    }
    log(2, "\n");
    const unsigned c = samples->positions.size();
    // The tolerance grows with the step between the two middle samples, as wider steps allow
    // larger differences between matched samples. Steps of 10 give 0.02, a typical deviation of
    // about 14 percent; with fewer than two samples it stays at 0.002.
    double threshold = 0.002;
    if (c >= 2) {
        const float gap = static_cast<float>(samples->positions.peek(c / 2) - samples->positions.peek(c / 2 - 1));
        threshold = std::fabs(gap) * 0.002;
    }
    inFocusFlag = max < threshold;
    log(1, "highest max = %f, threshold = %f => lockedInFocus = %d\n", max, threshold, inFocusFlag ? 1 : 0);
}

} // namespace

// The caller owns the returned object and must delete it. The configuration has to name at least
// two regions.
FocusSearcher* FocusSearcherDirCreate(const FocusSearchConfiguration* config)
{
    assert(config->numRegions > 1);
    focus_logger_debug_print(2, "Focus search started\n");
    focus_logger_debug_print(2, "minPos %d, ", config->minPos);
    focus_logger_debug_print(2, "midPos %d, ", config->midPos);
    focus_logger_debug_print(2, "maxPos %d, ", config->maxPos);
    // The argument is evaluated whether or not the line is shown, so an unknown strategy aborts
    // here, before a searcher is built.
    focus_logger_debug_print(2, "findStrategy %s, ", strategyName(config->findStrategy));
    focus_logger_debug_print(2, "numRegions %d\n", static_cast<int>(config->numRegions));
    return new FocusSearcherDir(*config);
}
