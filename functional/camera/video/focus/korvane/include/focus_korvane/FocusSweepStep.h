// A stepped sweep of the three tele focus motors together: one position per
// step, the whole focus statistics grid kept at each. The focuser is stopped
// meanwhile; at the end all four motors go back and the focuser restarts if
// it ran.
#pragma once

#include <array>
#include <memory>
#include <vector>

struct focusstat;

enum class SweepDirection {
    Far = 0,
    Near = 1,
    Both = 2,
};

struct SweepConfig {
    SweepDirection direction;
    // Microseconds between motor steps (the sweep tool only).
    int delay;
    // Repetitions (the sweep tool only).
    int iterations;
    int minPos;
    int maxPos;
};

// The motors all sweep the same way: each motor's (max > min) equals the
// wide motor's (min < max).
bool is_same_sweep_direction_for_all_motors(const std::array<int, 4>& minPos, const std::array<int, 4>& maxPos);
// Ascending: the lowest lower and the highest upper bound; else the highest
// lower and the lowest upper bound.
void sweep_range(int& first, int& last, const std::array<int, 4>& minPos, const std::array<int, 4>& maxPos);

class FocusSweepStep {
public:
    enum State {
        READING = 0,
        READ = 1,
        DONE = 2,
    };

    explicit FocusSweepStep(SweepConfig config);
    ~FocusSweepStep();
    FocusSweepStep(const FocusSweepStep&) = delete;
    FocusSweepStep& operator=(const FocusSweepStep&) = delete;

    int step();
    bool isDone() const { return state == DONE; }
    // The sweep could not run through (motor ranges unreadable or unusable,
    // a tele motor short of the last position): done, motors put back, no
    // data to use.
    bool failed() const { return failure; }
    // The sweep's own data, one array of 3510 x 4 records per position read;
    // null when it does not hold 35 arrays a direction.
    void getSweepData(std::vector<std::unique_ptr<focusstat[]>>** data);

private:
    bool init();
    void start();
    void finish();

    SweepConfig sweepConfig;
    int startPositions[4] = {};
    bool focuserWasRunning = false;
    int state = DONE;
    int positionIndex = 0;
    std::vector<std::unique_ptr<focusstat[]>> sweepData;
    std::vector<int> positions;
    bool failure = false;
};
