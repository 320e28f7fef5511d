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

void board_now(void* ctx, clockid_t, timespec* out)
{
    const auto ns = static_cast<Board*>(ctx)->now().count();
    *out = {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

void board_sleep(void* ctx, timespec duration)
{
    auto* board = static_cast<Board*>(ctx);
    board->step(board->now() + std::chrono::seconds(duration.tv_sec) + std::chrono::nanoseconds(duration.tv_nsec));
}

} // namespace

void install_seams(Board& board, board::SeamTime time)
{
    kv_devops_install(KV_DEVCLASS_UIO_IRQ, board.interrupts().ops());
    kv_devops_install(KV_DEVCLASS_GPIO, board.gpio().ops());
    kv_devops_install(KV_DEVCLASS_SPI, board.spi_sensor().ops());
    kv_devops_install(KV_DEVCLASS_MOTOR_CLASS, board.motors().ops());
    kv_devops_install(KV_DEVCLASS_HDMI, board.hdmi_video().ops());
    if (time == board::SeamTime::Simulated) {
        installed_time = {board_now, board_sleep, &board};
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
