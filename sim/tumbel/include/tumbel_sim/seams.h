// The second board's seams in one place: what a process installs so that
// the production drivers in it reach this board instead of the hardware.
#pragma once

#include "board/seams.h"

namespace tumbel_sim {

class Board;

// Installs, for the whole process, the device-operations table of every
// device class the board models and, with SeamTime::Simulated, KVOS time on
// the board's clock. The board must outlive the installation.
void install_seams(Board& board, board::SeamTime time = board::SeamTime::Wall);
// Puts the system calls and the system's clock back.
void remove_seams();

} // namespace tumbel_sim
