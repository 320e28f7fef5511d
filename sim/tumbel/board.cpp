#include "tumbel_sim/board.h"

namespace tumbel_sim {

Board::Board()
    : window_(0)
{
    models_ = {&window_};
}

void Board::step(board::SimTime now)
{
    for (board::Model* model : models_)
        model->step(now);
    now_ = now;
}

} // namespace tumbel_sim
