#include "board/hwmon.h"

#include <filesystem>

#include "board/sysroot_file.h"
#include "kvpath/sysroot.h"

namespace board {

Hwmon::Hwmon()
{
    write_sysroot_file("/etc/hwmon", std::string("HWMON=") + DIRECTORY + "\n");
    write_sysroot_file(std::string(DIRECTORY) + "/led_command", "");
    // hwmon_scratch2 is reached both under the I2C device and through the
    // hardware-monitor directory; on the board they are one register.
    const std::string scratch2 = std::string(I2C_DEVICE) + "/hwmon_scratch2";
    write_sysroot_file(scratch2, "");
    const std::filesystem::path link = kvpath::sysroot_path(std::string(DIRECTORY) + "/hwmon_scratch2");
    std::error_code ignored;
    std::filesystem::remove(link, ignored);
    // Relative, so that the root can move.
    std::filesystem::create_symlink(std::filesystem::relative(kvpath::sysroot_path(scratch2), link.parent_path()),
                                    link);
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
