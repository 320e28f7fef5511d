#include "focus_korvane/focus_motors.h"

#include <cstdint>

#include "omvar_motor/omvar_motor.h"

namespace {

const char* const motorNames[] = {"focus0", "focus1", "focus2", "focus3"};

int moveEach(int first, int position, int timeout_ms)
{
    for (int lens = first; lens < 4; ++lens)
        if (int result = focus_korvane_motor_move(lens, position, timeout_ms); result != 0)
            return result;
    return 0;
}

// Opens each motor in lens order and hands it to `read`.
template <typename Read>
int readEach(Read read)
{
    for (int lens = 0; lens < 4; ++lens) {
        const int fd = omvar_motor_open(motorNames[lens]);
        if (fd < 0)
            return fd;
        read(fd, lens);
        omvar_motor_close(fd);
    }
    return 0;
}

} // namespace

const char* focus_korvane_motor_name(int lens)
{
    // The console passes what an operator types.
    return lens >= 0 && lens < 4 ? motorNames[lens] : "";
}

int focus_korvane_motor_move(int lens, int position, int timeout_ms)
{
    if (lens < 0 || lens >= 4)
        return -1;
    const int fd = omvar_motor_open(motorNames[lens]);
    if (fd < 0)
        return -1;
    omvar_motor_goto_pos(fd, position);
    int result = 0;
    if (timeout_ms != -1)
        result = omvar_motor_wait(fd, static_cast<unsigned>(timeout_ms));
    omvar_motor_close(fd);
    return result;
}

int focus_korvane_motor_move_no_wait(int lens, int position)
{
    return focus_korvane_motor_move(lens, position, -1);
}

int focus_korvane_motor_move_all_no_wait(int position)
{
    return moveEach(0, position, -1);
}

int focus_korvane_motor_move_all(int position, int timeout_ms)
{
    return moveEach(0, position, timeout_ms);
}

int focus_korvane_motor_move_all_tele_no_wait(int position)
{
    return moveEach(1, position, -1);
}

int focus_korvane_motor_move_all_tele(int position, int timeout_ms)
{
    return moveEach(1, position, timeout_ms);
}

int focus_korvane_motor_get_ranges(int minimum[4], int maximum[4])
{
    return readEach([&](int fd, int lens) {
        int32_t lo = 0;
        int32_t hi = 0;
        if (omvar_motor_get_range(fd, &lo, &hi) == 0) {
            minimum[lens] = lo;
            maximum[lens] = hi;
        }
    });
}

int focus_korvane_motor_get_pos(int positions[4])
{
    return readEach([&](int fd, int lens) {
        int32_t pos = 0;
        if (omvar_motor_get_pos(fd, &pos) == 0)
            positions[lens] = pos;
    });
}
