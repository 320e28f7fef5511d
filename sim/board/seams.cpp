#include "board/seams.h"

#include "aaa-stats/aaa_stats.h"
#include "audio/korvane_audio.h"
#include "fpga/fpga.h"
#include "hdmi/korvane_hdmi_cec.h"
#include "hdmi/korvane_hdmi_tx.h"
#include "omvar_motor/omvar_motor.h"

namespace board {

namespace {

// A port write reaches the model behind that offset of the register bus.
void forward_port_write(volatile void* reg, uint32_t value, void* ctx)
{
    const auto offset =
        static_cast<const volatile uint8_t*>(reg) - static_cast<const volatile uint8_t*>(iomapbus_raw());
    static_cast<Board*>(ctx)->port_write(static_cast<uint32_t>(offset), value);
}

} // namespace

void install_seams(Board& board)
{
    omvar_motor_set_devops(board.lens_motors().devops());
    aaa_stats_set_devops(board.statistics().devops());
    korvane_hdmi_tx_set_devops(board.hdmi_tx().ops());
    korvane_hdmi_cec_set_devops(board.cec().ops());
    korvane_audio_set_devops(board.audio_chips().ops());
    fpga_set_port_observer(forward_port_write, &board);
}

void remove_seams()
{
    fpga_set_port_observer(nullptr, nullptr);
    korvane_audio_set_devops(nullptr);
    korvane_hdmi_cec_set_devops(nullptr);
    korvane_hdmi_tx_set_devops(nullptr);
    aaa_stats_set_devops(nullptr);
    omvar_motor_set_devops(nullptr);
}

} // namespace board
