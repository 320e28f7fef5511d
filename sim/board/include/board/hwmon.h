// The board controller's hardware monitor: "/etc/hwmon" names its sysfs
// directory, whose "led_command" file takes the status-LED words.
// "hwmon_scratch2" is reached both there and under the controller's I2C
// device; both names lead to one file, as on the board.
// Seam: files under the system root.
#pragma once

#include <string>

#include "board/model.h"

namespace board {

class Hwmon : public Model {
public:
    static constexpr const char* DIRECTORY = "/sys/class/hwmon/hwmon0";
    static constexpr const char* I2C_DEVICE = "/sys/class/i2c-adapter/i2c-1/1-0060";

    Hwmon();
    void step(SimTime) override {}

    // The last word written to the status LED, "" before the first.
    std::string status_led() const;
    // The content of scratch register 2, "" before the first write.
    std::string scratch2() const;
};

} // namespace board
