// The simulated second board. Construction is power-on: the device files and
// sysfs descriptions are laid out under the system root (KV_SYSROOT), the
// registers return to 0 and every model starts at time 0.
//
// UIO devices are numbered without gaps (the platform's scan stops at the
// first missing number): 0 is the register window, 1 the interrupt wrapper.
//
// Adding a device is adding its model's file and one member here.
#pragma once

#include <vector>

#include "board/model.h"
#include "board/sim_time.h"
#include "tumbel_sim/dzoom_block.h"
#include "tumbel_sim/front_end.h"
#include "tumbel_sim/hdmi_video.h"
#include "tumbel_sim/interrupts.h"
#include "tumbel_sim/motor_class.h"
#include "tumbel_sim/spi_sensor.h"
#include "tumbel_sim/sysfs_gpio.h"
#include "tumbel_sim/system_files.h"
#include "tumbel_sim/uio_window.h"

namespace tumbel_sim {

struct BoardConfig {
    // The sensor board carries an IMX121 (else an IMX172).
    bool imx121 = false;
};

class Board {
public:
    explicit Board(const BoardConfig& config = {});
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    void step(board::SimTime now);
    board::SimTime now() const { return now_; }

    UioWindow& window() { return window_; }
    Interrupts& interrupts() { return interrupts_; }
    SysfsGpio& gpio() { return gpio_; }
    SpiSensor& spi_sensor() { return spi_sensor_; }
    FrontEnd& front_end() { return front_end_; }
    SystemFiles& system_files() { return system_files_; }
    DzoomBlock& dzoom() { return dzoom_; }
    MotorClass& motors() { return motors_; }
    HdmiVideo& hdmi_video() { return hdmi_video_; }

private:
    UioWindow window_;
    Interrupts interrupts_;
    SysfsGpio gpio_;
    SystemFiles system_files_;
    SpiSensor spi_sensor_;
    FrontEnd front_end_;
    DzoomBlock dzoom_;
    MotorClass motors_;
    HdmiVideo hdmi_video_;
    std::vector<board::Model*> models_;
    board::SimTime now_{0};
};

} // namespace tumbel_sim
