// The focus sweep tool: drives all four focus motors across their ranges
// and writes the focus statistics of every position to "/tmp/sweep.dat".
// The caller stops and restarts the focuser; the motors stay at the last
// position visited.
#pragma once

#include "focus_korvane/FocusSweepStep.h"

// Waits the delay between two positions; false when the sweep must stop.
// Without one the sweep sleeps.
using SweepPause = bool (*)(int microseconds);

// One line per position: every lens's whole-grid average. 1, or -1 when the
// file cannot be created or a pass failed or was stopped (its reason is in
// the file).
int focus_korvane_sweep_sum(SweepConfig config, SweepPause pause = nullptr);
// Four lines per position: every cell's focus and exposure value of a lens.
int focus_korvane_sweep_all(SweepConfig config, SweepPause pause = nullptr);
