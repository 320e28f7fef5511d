// The board controller's hardware monitor: "/etc/hwmon" names its sysfs
// directory, whose "led_command" file takes the status-LED words.
// Seam: files under the system root.
#pragma once

#include <string>

#include "board/model.h"

namespace board {

class Hwmon : public Model {
public:
    static constexpr const char* DIRECTORY = "/sys/class/hwmon/hwmon0";

    Hwmon();
    void step(SimTime) override {}

    // The last word written to the status LED, "" before the first.
    std::string status_led() const;
};

} // namespace board
