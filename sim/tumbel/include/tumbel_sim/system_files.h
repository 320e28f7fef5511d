// The second board's system files: the main-board revision, the
// sensor-board power switch and the sensor board's identification.
// Seam: files under the system root.
#pragma once

#include <string>

#include "board/model.h"

namespace tumbel_sim {

class SystemFiles : public board::Model {
public:
    static constexpr const char* REVISION = "/run/hwconfig/ver";
    static constexpr const char* POWER = "/sys/devices/platform/sensorboard_power_ctrl.0/power_value";
    static constexpr const char* SENSOR_ID = "/sys/bus/i2c/devices/2-0027/read";

    explicit SystemFiles(bool imx121);
    void step(board::SimTime) override {}

    bool sensor_board_powered() const;
    void set_sensor_board_powered(bool on);
};

} // namespace tumbel_sim
