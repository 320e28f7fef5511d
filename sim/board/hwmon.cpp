#include "board/hwmon.h"

#include <filesystem>

#include "board/sysroot_file.h"
#include "kvpath/sysroot.h"

namespace board {

Hwmon::Hwmon()
{
    write_sysroot_file("/etc/hwmon", std::string("HWMON=") + DIRECTORY + "\n");
    write_sysroot_file(std::string(DIRECTORY) + "/led_command", "");
    // The scratch registers and the reset cause survive a restart of the
    // software on the board: a board powered on again in the same root keeps
    // what the last run left there. hwmon_scratch2 is reached both under the
    // I2C device and through the hardware-monitor directory; on the board
    // they are one register, kept in the I2C device's file.
    const std::string scratch2 = std::string(I2C_DEVICE) + "/hwmon_scratch2";
    for (const auto& [path, initial] :
         {std::pair{std::string(DIRECTORY) + "/hwmon_scratch1", ""},
          std::pair{std::string(DIRECTORY) + "/reset_cause", "power-on\n"}, std::pair{scratch2, ""}}) {
        if (!std::filesystem::exists(kvpath::sysroot_path(path)))
            write_sysroot_file(path, initial);
    }
    const std::filesystem::path link = kvpath::sysroot_path(std::string(DIRECTORY) + "/hwmon_scratch2");
    std::error_code ignored;
    std::filesystem::remove(link, ignored);
    // Relative, so that the root can move.
    std::filesystem::create_symlink(std::filesystem::relative(kvpath::sysroot_path(scratch2), link.parent_path()),
                                    link);
    for (const auto& [label, value] : health_readings())
        set_reading(label, value);
    set_text("fatal_error", "power-on\n");
}

const std::vector<std::pair<std::string, long long>>& Hwmon::health_readings()
{
    // Temperatures in millidegrees, operating times in minutes, fans in
    // revolutions per minute, rails in mA and mV.
    static const std::vector<std::pair<std::string, long long>> readings{
        {"uptime_sb1", 51234},
        {"temp_sb1", 41500},
        {"uptime_sb2", 51230},
        {"temp_sb2", 42250},
        {"uptime_sb3", 51228},
        {"temp_sb3", 40750},
        {"uptime_sb4", 51225},
        {"temp_sb4", 43000},
        {"temp_mb_fpga", 55500},
        {"temp_mb_fpga_die", 61250},
        {"temp_mb_ambient", 33000},
        {"temp_mb_pmu0", 47750},
        {"temp_mb_power", 50500},
        {"uptime_mb", 51240},
        {"fan1", 2400},
        {"fan2", 2380},
        {"power_mb_0V9_core_mA", 3200},
        {"power_mb_0V9_core_mV", 902},
        {"power_mb_1V2_hdmi_mA", 410},
        {"power_mb_1V2_hdmi_mV", 1198},
        {"power_mb_3V0_hdmi_mA", 120},
        {"power_mb_3V0_hdmi_mV", 3004},
        {"power_mb_3V0_fpga_mA", 650},
        {"power_mb_3V0_fpga_mV", 2996},
        {"power_mb_vccl_hps_mA", 780},
        {"power_mb_vccl_hps_mV", 1101},
        {"power_mb_12V0_mW", 14350},
        {"power_mb_12V0_critical_spike_count", 0},
    };
    return readings;
}

void Hwmon::set_reading(const std::string& label, long long value)
{
    set_text(label, std::to_string(value) + "\n");
}

void Hwmon::set_text(const std::string& label, const std::string& text)
{
    write_sysroot_file(std::string(DIRECTORY) + "/" + label, text);
}

void Hwmon::remove_reading(const std::string& label)
{
    std::error_code ignored;
    std::filesystem::remove(kvpath::sysroot_path(std::string(DIRECTORY) + "/" + label), ignored);
}

std::string Hwmon::reading(const std::string& label) const
{
    return read_sysroot_file(std::string(DIRECTORY) + "/" + label);
}

std::string Hwmon::status_led() const
{
    return read_sysroot_file(std::string(DIRECTORY) + "/led_command");
}

std::string Hwmon::scratch2() const
{
    return read_sysroot_file(std::string(I2C_DEVICE) + "/hwmon_scratch2");
}

} // namespace board
