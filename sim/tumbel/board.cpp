/*
 * Joins the block models into one board: motors_ gets a callback into Board::step, which steps the
 * models in the order of models_ and then records the time.
 */
#include "tumbel_sim/board.h"

namespace tumbel_sim {

Board::Board(const BoardConfig& config)
    : window_(0), interrupts_(1), system_files_(config.imx121), front_end_(window_), dzoom_(window_, interrupts_),
      motors_([this](board::SimTime now) { step(now); })
{
    models_ = {&window_,    &interrupts_, &gpio_,   &system_files_, &spi_sensor_,
               &front_end_, &dzoom_,      &motors_, &hdmi_video_};
}

void Board::step(board::SimTime now)
{
    for (board::Model* model : models_)
        model->step(now);
    now_ = now;
}

} // namespace tumbel_sim
