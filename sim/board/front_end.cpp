/*
 * Reads the camera LED state from bit 3 of front end 0's first register.
 */
#include "board/front_end.h"

#include "board/fpga_map.h"

namespace board {

bool FrontEnd::camera_led() const
{
    return bus_.read(fpga::frontend(0)) & (1u << 3);
}

} // namespace board
