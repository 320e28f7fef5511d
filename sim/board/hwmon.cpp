#include "board/hwmon.h"

#include "board/sysroot_files.h"

namespace board {

Hwmon::Hwmon()
{
    write_sysroot_file("/etc/hwmon", std::string("HWMON=") + DIRECTORY + "\n");
    write_sysroot_file(std::string(DIRECTORY) + "/led_command", "");
}

std::string Hwmon::status_led() const
{
    return read_sysroot_file(std::string(DIRECTORY) + "/led_command");
}

} // namespace board
