// The focus sweep tool: drives all four focus motors across their ranges
// and writes the focus statistics of every position to "/tmp/sweep.dat".
// The caller stops and restarts the focuser; the motors stay at the last
// position visited.
#pragma once

#include "focus_korvane/FocusSweepStep.h"

// One line per position: every lens's whole-grid average. 1, or -1 when the
// file cannot be created or a pass failed (its reason is in the file).
int focus_korvane_sweep_sum(SweepConfig config);
// Four lines per position: every cell's focus and exposure value of a lens.
int focus_korvane_sweep_all(SweepConfig config);
