// The board controller's hardware monitor: "/etc/hwmon" names its sysfs
// directory, whose "led_command" file takes the status-LED words.
// "hwmon_scratch2" is reached both there and under the controller's I2C
// device; both names lead to one file, as on the board.
//
// The board-health readings live there too, one file per value named by its
// label: temperatures ("temp_sb1".."temp_sb4", "temp_mb_fpga",
// "temp_mb_fpga_die", "temp_mb_ambient", "temp_mb_pmu0", "temp_mb_power"),
// operating minutes ("uptime_sb1".."uptime_sb4", "uptime_mb"), fan speeds
// ("fan1", "fan2"), the rails' currents and voltages ("power_mb_<rail>_mA"
// and "_mV" for 0V9_core, 1V2_hdmi, 3V0_hdmi, 3V0_fpga, vccl_hps), the 12 V
// rail ("power_mb_12V0_mW", "power_mb_12V0_critical_spike_count") and the
// reason of the last reset ("fatal_error"). Power-on writes plausible
// figures; tests set, corrupt or remove them.
// Seam: files under the system root.
#pragma once

#include <string>
#include <utility>
#include <vector>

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

    // The readings written at power-on, label and value.
    static const std::vector<std::pair<std::string, long long>>& health_readings();
    // A reading as the monitor gives it: the decimal value and a newline.
    void set_reading(const std::string& label, long long value);
    // The file's exact content, for readings the monitor garbles.
    void set_text(const std::string& label, const std::string& text);
    // The file goes away, as when the monitor lacks the sensor.
    void remove_reading(const std::string& label);
    // The file's content, "" when it is missing.
    std::string reading(const std::string& label) const;
};

} // namespace board
