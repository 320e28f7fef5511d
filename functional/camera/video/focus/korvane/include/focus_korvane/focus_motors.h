// The four focus motors by lens number (0 WIDE "focus0", 1 RIGHT "focus1",
// 2 CENTER "focus2", 3 LEFT "focus3"), moved and read outside the focuser.
// Every call opens the motor, acts and closes it again.
#pragma once

// The device name, or "" for a lens number outside 0..3.
const char* focus_korvane_motor_name(int lens);
// -1 when the motor cannot be opened (or the lens is not 0..3); else 0 when
// not waiting (timeout -1), or the wait's result: 0 arrived, 62 (ETIME)
// timed out, negative on error.
int focus_korvane_motor_move(int lens, int position, int timeout_ms);
int focus_korvane_motor_move_no_wait(int lens, int position);
// Lenses 0..3 in order (the tele variants 1..3); the first non-zero result
// ends the call and is returned.
int focus_korvane_motor_move_all_no_wait(int position);
int focus_korvane_motor_move_all(int position, int timeout_ms);
int focus_korvane_motor_move_all_tele_no_wait(int position);
int focus_korvane_motor_move_all_tele(int position, int timeout_ms);
// Each motor's range or position in lens order; the first motor that cannot
// be opened ends the call with its negative result (earlier entries filled).
int focus_korvane_motor_get_ranges(int minimum[4], int maximum[4]);
int focus_korvane_motor_get_pos(int positions[4]);
