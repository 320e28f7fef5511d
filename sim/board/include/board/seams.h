// The board's stand-ins put in place of the hardware inside one process:
// every device-operations table the drivers use (lens motors, statistics
// buffers, HDMI transmitters, CEC adapters, the audio chips' bus) and the
// observer of FPGA port writes. Files under the system root and the
// register bus need nothing: they are shared through the files themselves.
// The one place that knows them all, so that a process with a board calls
// one function.
#pragma once

#include "board/board.h"

namespace board {

// The board must outlive the seams; remove_seams puts the system calls back.
void install_seams(Board& board);
void remove_seams();

} // namespace board
