/*
 * Presents an accelerometer as plain attribute files under the sysroot. The constructor lays the
 * files out in a level pose; later tilts pass through set_raw, which rewrites the three raw
 * counts, and attribute returns whatever a file holds at that moment.
 */
#include "board/accelerometer.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "kvpath/sysroot.h"

namespace board {

namespace {
std::string file(const std::string& name)
{
    return kvpath::sysroot_path(std::string(Accelerometer::SYSPATH) + "/" + name);
}

void write(const std::string& name, const std::string& content)
{
    const std::filesystem::path path = file(name);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::trunc | std::ios::binary) << content;
}
} // namespace

Accelerometer::Accelerometer()
{
    write("name", "lis3dh\n");
    // Device-tree properties end with a NUL.
    write("of_node/velmo-accelname", std::string("accelerometer") + '\0');
    for (const char* setting : {"sampling_frequency", "in_accel_x_scale", "in_accel_y_scale", "in_accel_z_scale"})
        write(setting, "");
    set_tilt(0, 0);
}

// Angles are in degrees. Level puts a full COUNTS_PER_G on y; a roll of 90 moves it to x, and a
// pitch of 90 moves it to z.
void Accelerometer::set_tilt(double roll, double pitch)
{
    const double r = roll * M_PI / 180.0;
    const double p = pitch * M_PI / 180.0;
    set_raw(std::cos(p) * std::sin(r) * COUNTS_PER_G, std::cos(p) * std::cos(r) * COUNTS_PER_G,
            std::sin(p) * COUNTS_PER_G);
}

void Accelerometer::set_raw(double x, double y, double z)
{
    // The chip reports whole counts.
    write("in_accel_x_raw", std::to_string(std::lround(x)) + "\n");
    write("in_accel_y_raw", std::to_string(std::lround(y)) + "\n");
    write("in_accel_z_raw", std::to_string(std::lround(z)) + "\n");
}

void Accelerometer::fail_reads()
{
    // The x and z files stay readable. The next set_raw creates the y file again and so ends the
    // failure.
    std::filesystem::remove(file("in_accel_y_raw"));
}

std::string Accelerometer::attribute(const std::string& name) const
{
    std::ifstream in(file(name));
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace board
