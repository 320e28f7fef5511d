// Auto focus of the four lenses for the rest of camcore. Behind it lives at
// most one four-lens focuser, made by start and destroyed by stop; every
// call holds the lock "Focus" for its whole duration. Lenses are numbered
// 0 WIDE, 1 RIGHT, 2 CENTER, 3 LEFT. While no focuser exists every call does
// nothing and the lock queries answer 1, so nobody waits for focus.
#pragma once

#include <cstddef>

#include "aaa-stats/aaa_stats.h"
#include "focus_korvane/focus_roi.h"

// A new focuser (default algorithm, all lenses enabled, Brenvik mode off)
// replaces the old one; the stored offsets are applied, truncated.
void focus_korvane_start();
void focus_korvane_stop();
int focus_korvane_is_started();
// One focus step of the enabled lenses (the 30 Hz tick).
void focus_korvane_run();
// Restarts the searches that exposure disturbed.
void focus_korvane_trigger_not_locked();
void focus_korvane_trigger();
void focus_korvane_trigger_lens(size_t lens);
void focus_korvane_set_crop(size_t lens, const grid_section* crop);
void focus_korvane_set_roi_to_focus_on(const FocusRoi* roi);
void focus_korvane_set_updated_rois_in_scene(const FocusRoi* rois, size_t count);
int focus_korvane_is_search_locked();
int focus_korvane_is_search_locked_lens(size_t lens);
void focus_korvane_set_panorama_mode(int on);
int focus_korvane_get_brenvik_mode();
// Centre-to-left and centre-to-right offsets in steps, rounded.
void focus_korvane_set_offsets(float CL, float CR);
// Lens numbers outside 0..3 are refused with a log line.
void focus_korvane_enable_single_lens(unsigned lens);
void focus_korvane_reset();
// 0, or -1 for a name that is not a built-in algorithm or without focuser.
int focus_korvane_set_algorithm(const char* name);
const char* focus_korvane_get_algorithm_name();
void focus_korvane_print_info_lens(size_t lens, int level);
