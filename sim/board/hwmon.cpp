#include "board/hwmon.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "kvpath/sysroot.h"

namespace board {

namespace {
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
}

std::string Hwmon::status_led() const
{
    std::ifstream in(kvpath::sysroot_path(std::string(DIRECTORY) + "/led_command"));
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace board
