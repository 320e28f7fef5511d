#include "tumbel_sim/seams.h"

#include "devops/devops.h"
#include "tumbel_sim/board.h"

namespace tumbel_sim {

namespace {

constexpr kv_devclass BOARD_CLASSES[] = {
    KV_DEVCLASS_UIO_IRQ, KV_DEVCLASS_GPIO, KV_DEVCLASS_SPI, KV_DEVCLASS_MOTOR_CLASS, KV_DEVCLASS_HDMI,
};

// The installed clock has to stay put while installed.
kvos_clock installed_time{};

} // namespace

void install_seams(Board& board, board::SeamTime time)
{
    kv_devops_install(KV_DEVCLASS_UIO_IRQ, board.interrupts().ops());
    kv_devops_install(KV_DEVCLASS_GPIO, board.gpio().ops());
    kv_devops_install(KV_DEVCLASS_SPI, board.spi_sensor().ops());
    kv_devops_install(KV_DEVCLASS_MOTOR_CLASS, board.motors().ops());
    kv_devops_install(KV_DEVCLASS_HDMI, board.hdmi_video().ops());
    if (time == board::SeamTime::Simulated) {
        installed_time = board::stepped_clock(board);
        KVOS_setClock(&installed_time);
    } else {
        KVOS_setClock(nullptr);
    }
}

void remove_seams()
{
    for (kv_devclass devclass : BOARD_CLASSES)
        kv_devops_install(devclass, nullptr);
    KVOS_setClock(nullptr);
}

} // namespace tumbel_sim
