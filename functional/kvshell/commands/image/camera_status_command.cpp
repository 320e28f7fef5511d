#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "accelerometer/accel.h"
#include "audio/korvane_audio.h"
#include "commands_internal.h"
#include "fpga/fpga.h"
#include "hwmon_sysfs/hwmon_sysfs.h"
#include "kvpath/regular_file.h"
#include "kvpath/sysroot.h"
#include "omvar_motor/omvar_motor.h"
#include "sensor/sensor.h"
#include "subproduct/korvanesubproduct.h"

using namespace kvshell::detail;

namespace {

constexpr int SENSOR_BOARDS = 4;
constexpr int PCM9211_ARC_SOURCE = 52;

struct PowerRail {
    std::string label;
    std::string voltage;
    std::string current; // "" when the rail has none
    std::string power;   // "" when the rail has none
};

std::vector<PowerRail> power_rails()
{
    std::vector<PowerRail> rails = {
        {"Core", "power_mb_0V9_core_mV", "power_mb_0V9_core_mA", ""},
        {"12V", "power_mb_12V0_mV", "power_mb_12V0_mA", "power_mb_12V0_mW"},
        {"1V0_ETH", "power_mb_1V0_eth_mV", "", ""},
        {"1V2_HDMI", "power_mb_1V2_hdmi_mV", "power_mb_1V2_hdmi_mA", ""},
        {"1V2", "power_mb_1V2_mV", "power_mb_1V2_mA", ""},
        {"1V8_ETH", "power_mb_1V8_eth_mV", "", ""},
        {"1V8", "power_mb_1V8_mV", "power_mb_1V8_mA", ""},
        {"2V5", "power_mb_2V5_mV", "power_mb_2V5_mA", ""},
        {"3V0_FPGA", "power_mb_3V0_fpga_mV", "power_mb_3V0_fpga_mA", ""},
        {"3V0_HDMI", "power_mb_3V0_hdmi_mV", "power_mb_3V0_hdmi_mA", ""},
        {"3V0_STANDBY", "power_mb_3V0_standby_mV", "power_mb_3V0_standby_mA", ""},
        {"5V0", "power_mb_5V0_mV", "power_mb_5V0_mA", ""},
        {"A3V0", "power_mb_A3V0_mV", "", ""},
        {"A5V0", "power_mb_A5V0_mV", "", ""},
        {"GXBL", "power_mb_gxbl_mV", "", ""},
        {"VCCL", "power_mb_vccl_hps_mV", "power_mb_vccl_hps_mA", ""},
        {"VCCRT", "power_mb_vccrt_gxbl_mV", "power_mb_vccrt_gxbl_mA", ""},
        {"VXX", "power_mb_vxx_mV", "", ""},
    };
    struct BoardRail {
        const char* name;
        const char* attribute;
        bool current;
        bool first_board_only;
    };
    static const BoardRail board_rails[] = {
        {"1V1", "1V1", false, false},
        {"1V8_IO", "1V8_io", false, false},
        {"1V8_S", "1V8_s", false, false},
        {"2V9", "2V9", false, false},
        {"3V3", "3V3", false, false},
        {"5V0", "5V0", true, false},
        {"call LED", "ledc", false, true},
        {"focus MAP", "focus_map", false, false},
        {"focus MBP", "focus_mbp", false, false},
        {"iris MAP", "iris_map", false, false},
        {"iris MBP", "iris_mbp", false, false},
    };
    for (int board = 1; board <= SENSOR_BOARDS; ++board)
        for (const BoardRail& rail : board_rails) {
            if (rail.first_board_only && board != 1)
                continue;
            const std::string prefix = "power_sb" + std::to_string(board) + "_" + rail.attribute;
            rails.push_back({"Sensor " + std::to_string(board) + " " + rail.name, prefix + "_mV",
                             rail.current ? prefix + "_mA" : "", ""});
        }
    return rails;
}

void print_rail(console_output* co, const PowerRail& rail)
{
    const long v = rail.voltage.empty() ? 0 : hwmon_get_int(rail.voltage.c_str());
    const long c = rail.current.empty() ? 0 : hwmon_get_int(rail.current.c_str());
    long p = 0;
    if (!rail.power.empty())
        p = hwmon_get_int(rail.power.c_str());
    else if (v > 0 && c > 0)
        p = v * c / 1000;
    if (v <= 0 && c <= 0 && p <= 0)
        return;
    con_out(co, "  %s: ", rail.label.c_str());
    if (v > 0)
        con_out(co, "%ldmV ", v);
    if (c > 0)
        con_out(co, "%ldmA ", c);
    if (p > 0)
        con_out(co, "%ldmW", p);
    con_puts(co, "\n");
}

bool exists(const char* logical)
{
    return access(kvpath::sysroot_path(logical).c_str(), F_OK) == 0;
}

// The attribute's first line, without its newline; false when unreadable.
bool hwmon_get_text(const char* attribute, char* text, size_t size)
{
    char logical[512];
    hwmon_sysfs_file_path(attribute, logical, sizeof logical);
    FILE* file = kvpath_fopen_attribute(logical);
    if (!file)
        return false;
    const bool read = std::fgets(text, static_cast<int>(size), file) != nullptr;
    std::fclose(file);
    if (read)
        text[std::strcspn(text, "\r\n")] = '\0';
    return read;
}

} // namespace

extern "C" int com_camera_status(const command_arg* arg)
{
    console_output* co = channel_of(arg);
    con_puts(co, "\nCamera status:\n");
    con_puts(co, " Hardware identity:\n");
    con_out(co, "  Main Board: product: %ld, revision: %c, bom: %ld\n", hwmon_get_int("board_id"),
            static_cast<char>('A' + hwmon_get_int("board_rev")), hwmon_get_int("board_bom"));
    for (size_t board = 1; board <= SENSOR_BOARDS; ++board) {
        const std::string id = "id_sb" + std::to_string(board);
        con_out(co, "  Sensor Board %zu: product: %ld, led: %ld, lens: %ld\n", board, hwmon_get_int(id.c_str()),
                hwmon_get_int((id + "_led").c_str()), hwmon_get_int((id + "_lens").c_str()));
    }

    con_puts(co, " Sensor states: \n");
    for (size_t sensor = 1; sensor <= SENSOR_BOARDS; ++sensor) {
        const std::string marker = "/run/hwconfig/has_sensor_" + std::to_string(sensor);
        if (!exists(marker.c_str()))
            con_out(co, "  Sensor %zu: not connected\n", sensor);
        else
            con_out(co, "  Sensor %zu: %s\n", sensor, is_sensor_enabled(static_cast<int>(sensor - 1)) ? "on" : "off");
    }

    static const char* const motors[] = {"focus0", "focus1", "focus2", "focus3", "iris0", "iris1", "iris2", "iris3"};
    for (const char* motor : motors) {
        const int fd = omvar_motor_open(motor);
        if (fd < 0) {
            con_out(co, " Motor %s: Unable to connect, %s\n", motor, std::strerror(errno));
            continue;
        }
        if (!is_omvar_motor_operative(fd))
            con_out(co, " Motor %s: Not operative\n", motor);
        omvar_motor_close(fd);
    }

    if (!fpga_check_all_clocks())
        for (const fpga_clk_test& clock : fpga_clk_tests)
            if (clock.error != 0)
                con_out(co, " Clock %s is %dMHz, expected %dMHz\n", clock.name,
                        static_cast<int>(clock.measured / 1000000), static_cast<int>(clock.expected / 1000000));

    dmesg_run(co);
    hwmonlogparse(co);

    const int arc = read_pcm9211_register(PCM9211_ARC_SOURCE);
    con_out(co, " HDMI ARC: %s\n", arc == 0 ? "Input 1" : arc == 1 ? "Input 2" : "Off");
    con_out(co, " FPGA chip-ID: 0x%016llx\n", static_cast<unsigned long long>(get_fpga_chip_id()));

    if (accel_device* accel = accel_create("default")) {
        double tilt[2] = {};
        if (accel_measure(accel, tilt, -1) == 0)
            con_out(co, " Accelerometer: roll: %4.2lf pitch: %4.2lf\n", tilt[0], tilt[1]);
        else
            con_puts(co, " Accelerometer: FAILED\n");
        accel_destroy(accel);
    }

    con_puts(co, " Component operating times:\n");
    for (const char* uptime : {"uptime_mb", "uptime_sb1", "uptime_sb2", "uptime_sb3", "uptime_sb4"})
        con_out(co, "  %s: %ld minutes\n", uptime, hwmon_get_int(uptime));

    con_puts(co, " Fan status:\n");
    for (const char* fan : {"fan1", "fan2"}) {
        char text[128];
        if (hwmon_get_text(fan, text, sizeof text))
            con_out(co, "  %s: %s\n", fan, text);
        else
            con_out(co, "  %s: Failed\n", fan);
    }

    con_puts(co, " Temperatures:\n");
    for (const char* temperature : {"temp_mb_ambient", "temp_mb_fpga", "temp_mb_fpga_die", "temp_mb_pmu0",
                                    "temp_mb_power", "temp_sb1", "temp_sb2", "temp_sb3", "temp_sb4"})
        con_out(co, "  %s: %ld\n", temperature, hwmon_get_int(temperature));

    con_puts(co, " Voltages, currents and powers:\n");
    for (const PowerRail& rail : power_rails())
        print_rail(co, rail);
    con_puts(co, "\n");
    return 0;
}

extern "C" int com_hardware(const command_arg* arg)
{
    con_out(channel_of(arg), "Product: %s\n", get_product_name());
    con_out(channel_of(arg), "Revision: %c\n", static_cast<char>('A' + get_product_rev()));
    return 1;
}
