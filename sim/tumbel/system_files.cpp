#include "tumbel_sim/system_files.h"

#include "board/sysroot_file.h"

namespace tumbel_sim {

SystemFiles::SystemFiles(bool imx121)
{
    board::write_sysroot_file(REVISION, "1\n");
    board::write_sysroot_file(POWER, "0\n");
    // The sensor kind lives in bits 4 to 7: 10 is an IMX121, 11 an IMX172.
    board::write_sysroot_file(SENSOR_ID, imx121 ? "165\n" : "181\n");
}

bool SystemFiles::sensor_board_powered() const
{
    return board::read_sysroot_file(POWER).rfind("1", 0) == 0;
}

void SystemFiles::set_sensor_board_powered(bool on)
{
    board::write_sysroot_file(POWER, on ? "1\n" : "0\n");
}

} // namespace tumbel_sim
