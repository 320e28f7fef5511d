#include "boardtest/board_test.h"

#include "board/hwmon.h"
#include "board/sensors.h"
#include "board/sysroot_file.h"
#include "fpga/fpga.h"
#include "scene/scene.h"

namespace boardtest {

void PortForwarder::observe(volatile void* reg, uint32_t value, void* ctx)
{
    auto* self = static_cast<PortForwarder*>(ctx);
    const auto offset =
        static_cast<const volatile uint8_t*>(reg) - static_cast<const volatile uint8_t*>(self->bus_base);
    self->board->port_write(static_cast<uint32_t>(offset), value);
}

testsupport::TempSysroot& shared_sysroot()
{
    static testsupport::TempSysroot root;
    return root;
}

void BoardTest::SetUp()
{
    shared_sysroot();
    power_on();
}

void BoardTest::TearDown()
{
    fpga_set_port_observer(nullptr, nullptr);
    board_.reset();
}

void BoardTest::power_on(const board::BoardConfig& config)
{
    board_.reset();
    config_ = config;
    board_ = std::make_unique<board::Board>(config);
    ports_ = {board_.get(), iomapbus_raw()};
    fpga_set_port_observer(PortForwarder::observe, &ports_);
    // Start mid-frame, so that every later frame boundary is crossed cleanly.
    board_->step(config_.frame_period / 2);
}

void BoardTest::step_frames(int frames)
{
    board_->step(board_->now() + config_.frame_period * frames);
}

void BoardTest::step_within_frame()
{
    board_->step(board_->now() + config_.frame_period / 10);
}

void BoardTest::show_plain_scene(const double& radiance)
{
    board_->statistics().set_sensor_noise(0);
    board::write_sysroot_file(std::string(board::Hwmon::DIRECTORY) + "/power_sb1", "on\n");
    board_->step(board_->now() + board::Sensors::POWER_SETTLE * 2);
    board_->statistics().set_scene_source([&radiance](board::SimTime) {
        scene::Scene s;
        s.background.radiance = radiance;
        return s;
    });
}

} // namespace boardtest
