#include "board/seams.h"

#include "board/board.h"
#include "devops/devops.h"
#include "fpga/fpga.h"

namespace board {

namespace {

constexpr kv_devclass BOARD_CLASSES[] = {
    KV_DEVCLASS_LENS_MOTOR, KV_DEVCLASS_STATS_BUFFER, KV_DEVCLASS_HDMI,
    KV_DEVCLASS_CEC,        KV_DEVCLASS_I2C,          KV_DEVCLASS_VIDEO_CAPTURE,
};

// The installed clock has to stay put while installed.
kvos_clock installed_time{};

// A port write reaches the model behind that offset of the register bus.
void forward_port_write(volatile void* reg, uint32_t value, void* ctx)
{
    const auto offset =
        static_cast<const volatile uint8_t*>(reg) - static_cast<const volatile uint8_t*>(iomapbus_raw());
    static_cast<Board*>(ctx)->port_write(static_cast<uint32_t>(offset), value);
}

} // namespace

void install_seams(Board& board, SeamTime time)
{
    kv_devops_install(KV_DEVCLASS_LENS_MOTOR, board.lens_motors().ops());
    kv_devops_install(KV_DEVCLASS_STATS_BUFFER, board.statistics().ops());
    kv_devops_install(KV_DEVCLASS_HDMI, board.hdmi_tx().ops());
    kv_devops_install(KV_DEVCLASS_CEC, board.cec().ops());
    kv_devops_install(KV_DEVCLASS_I2C, board.audio_chips().ops());
    kv_devops_install(KV_DEVCLASS_VIDEO_CAPTURE, board.video_dma().ops());
    fpga_set_port_observer(forward_port_write, &board);
    if (time == SeamTime::Simulated) {
        installed_time = simulated_time(board);
        KVOS_setClock(&installed_time);
    } else {
        KVOS_setClock(nullptr);
    }
}

void remove_seams()
{
    fpga_set_port_observer(nullptr, nullptr);
    for (kv_devclass devclass : BOARD_CLASSES)
        kv_devops_install(devclass, nullptr);
    KVOS_setClock(nullptr);
}

kvos_clock simulated_time(Board& board)
{
    return stepped_clock(board);
}

} // namespace board
