#include "board/hwmon.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "kvpath/sysroot.h"

namespace board {

namespace {
std::string read_file(const std::string& logical)
{
    std::ifstream in(kvpath::sysroot_path(logical));
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::string& logical, const std::string& content)
{
    const std::string path = kvpath::sysroot_path(logical);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::trunc) << content;
}
} // namespace

Hwmon::Hwmon()
{
    write_file("/etc/hwmon", std::string("HWMON=") + DIRECTORY + "\n");
    write_file(std::string(DIRECTORY) + "/led_command", "");
    const std::string scratch2 = std::string(I2C_DEVICE) + "/hwmon_scratch2";
    write_file(scratch2, "");
    const std::filesystem::path link =
        kvpath::sysroot_path(std::string(DIRECTORY) + "/hwmon_scratch2");
    std::error_code ignored;
    std::filesystem::remove(link, ignored);
    // Relative, so that the root can move.
    std::filesystem::create_symlink(
        std::filesystem::relative(kvpath::sysroot_path(scratch2), link.parent_path()), link);
}

std::string Hwmon::status_led() const
{
    return read_file(std::string(DIRECTORY) + "/led_command");
}

std::string Hwmon::scratch2() const
{
    return read_file(std::string(I2C_DEVICE) + "/hwmon_scratch2");
}

} // namespace board
