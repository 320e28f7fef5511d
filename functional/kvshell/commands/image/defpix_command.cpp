#include <algorithm>
#include <cstring>

#include "commands_internal.h"
#include "defpix/defpix.h"
#include "ipp/ipp.h"
#include "sensor/sensor.h"

using namespace kvshell::detail;

namespace {

constexpr int BAD_ARGUMENTS = -8;
constexpr unsigned ROW_PIXELS = 2544;
constexpr unsigned EAST_COLUMN = 2512;
constexpr int MAX_VWINPOS = 486;
constexpr int DEFAULT_VWINPOS = 243;

struct DefpixCommand {
    const char* name;
    const char* arguments;
    const char* description;
    int (*run)(const command_arg* arg);
};

int show_table(const command_arg* arg);

int driver_result(int result)
{
    return result == 0 ? 1 : -1;
}

int exactly_two(const command_arg* arg, int (*action)())
{
    return arg->argc == 2 ? driver_result(action()) : BAD_ARGUMENTS;
}

int calibrate(const command_arg* arg)
{
    return exactly_two(arg, [] { return defpix_calibrate(); });
}

int settings(const command_arg* arg)
{
    if (arg->argc != 2)
        return BAD_ARGUMENTS;
    con_out(channel_of(arg), "Correction : %s\n", defpix_get_enable() ? "enabled" : "disabled");
    con_out(channel_of(arg), "Overlay    : %s\n", defpix_get_overlay_enable() ? "enabled" : "disabled");
    return 1;
}

int enable(const command_arg* arg)
{
    return exactly_two(arg, [] { return defpix_set_enable(1); });
}

int disable(const command_arg* arg)
{
    return exactly_two(arg, [] { return defpix_set_enable(0); });
}

int reset(const command_arg* arg)
{
    return exactly_two(arg, [] { return defpix_reset(); });
}

// Saving and loading name any file the camera can reach: administrators
// only.
int save(const command_arg* arg)
{
    if (arg->argc < 3)
        return BAD_ARGUMENTS;
    if (!authorized(arg, kvshell::ADMIN_ROLE))
        return -2;
    return defpix_save_current_cal(arg->argv[2]) < 0 ? -1 : 1;
}

int load(const command_arg* arg)
{
    if (arg->argc < 3)
        return BAD_ARGUMENTS;
    if (!authorized(arg, kvshell::ADMIN_ROLE))
        return -2;
    return defpix_use_saved_cal(arg->argv[2]) < 0 ? -1 : 1;
}

unsigned listed(const defpix_half& half)
{
    return half.count < DEFPIX_MAX_ENTRIES ? half.count : DEFPIX_MAX_ENTRIES;
}

void print_record(console_output* co, const defpix_record& record, bool thresholds, bool brief)
{
    const defpix_half& west = record.west;
    const defpix_half& east = record.east;
    if (thresholds) {
        con_out(co, "\nThresholds:    %5u | %5u\n              -------+-------\n               %5u | %5u\n\n",
                west.value_b, east.value_b, west.value_a, east.value_a);
        con_out(co, "\nCounts:        %5u | %5u\n              -------+-------\n               %5u | %5u\n\n",
                west.upper_count, east.upper_count, west.lower_count, east.lower_count);
    }
    con_out(co, "          WEST (%5u pixels)                        EAST (%5u pixels)\n", west.count, east.count);
    if (brief)
        return;
    con_puts(co, "  Index  |  Offset  |  Location (Y, X)      Index  |  Offset  |  Location (Y, X)\n");
    const unsigned lines = listed(west) > listed(east) ? listed(west) : listed(east);
    for (unsigned i = 0; i < lines; ++i) {
        if (i < listed(west)) {
            const unsigned o = west.entries[i];
            con_out(co, "  %5u    %8u    ( %4u, %4u )     ", i, o, o / ROW_PIXELS, o % ROW_PIXELS);
        } else {
            con_out(co, "%42s", "");
        }
        if (i < listed(east)) {
            const unsigned o = east.entries[i];
            con_out(co, "  %5u    %8u    ( %4u, %4u ) ", i, o, o / ROW_PIXELS, o % ROW_PIXELS + EAST_COLUMN);
        }
        con_puts(co, "\n");
    }
}

// "show-sensor <n> [brief]", and "show <n> [brief]" without the
// thresholds and counts.
int show_sensor_record(const command_arg* arg, bool thresholds)
{
    if (arg->argc != 3 && arg->argc != 4)
        return BAD_ARGUMENTS;
    const std::optional<int> sensor = parse_int(arg->argv[2], 1, DEFPIX_SENSORS);
    if (!sensor)
        return BAD_ARGUMENTS;
    const defpix_record* record = defpix_get_calibration(*sensor - 1);
    if (!record)
        return -1;
    const bool brief = arg->argc == 4 && std::strcmp(arg->argv[3], "brief") == 0;
    print_record(channel_of(arg), *record, thresholds, brief);
    return 1;
}

int show(const command_arg* arg)
{
    if (arg->argc != 2)
        return show_sensor_record(arg, false);
    const defpix_record* record = defpix_get_calibration_union();
    if (!record)
        return -1;
    print_record(channel_of(arg), *record, false, false);
    return 1;
}

int show_sensor(const command_arg* arg)
{
    return show_sensor_record(arg, true);
}

int overlay_enable(const command_arg* arg)
{
    return exactly_two(arg, [] { return defpix_set_overlay_enable(1); });
}

int overlay_disable(const command_arg* arg)
{
    return exactly_two(arg, [] { return defpix_set_overlay_enable(0); });
}

int vwinpos(const command_arg* arg)
{
    if (arg->argc != 4 && arg->argc != 5)
        return BAD_ARGUMENTS;
    // A pipeline the FPGA lacks has no registers to write.
    const std::optional<int> ipp = parse_int(arg->argv[2], 1, std::min(2, ipp_count()));
    const std::optional<int> sensor = parse_int(arg->argv[3], 1, 4);
    const std::optional<int> y = arg->argc == 5 ? parse_int(arg->argv[4], 0, MAX_VWINPOS) : DEFAULT_VWINPOS;
    if (!ipp || !sensor || !y)
        return BAD_ARGUMENTS;
    sensor_set_vwinpos(*sensor - 1, *y, *ipp - 1);
    return 1;
}

const DefpixCommand commands[] = {
    {"calibrate", "", "Calibrate defect pixel correction. WARNING: Overrides current calibration!", calibrate},
    {"settings", "", "Show current settings", settings},
    {"enable", "", "Enable defect pixel correction", enable},
    {"disable", "", "Disable defect pixel correction", disable},
    {"reset", "", "Remove the current calibration. WARNING: Calibration data will be lost!", reset},
    {"save", "<filename>", "Save the current calibration to <filename>", save},
    {"load", "<filename>", "Load and use the calibration from <filename>. WARNING: Overrides current calibration!",
     load},
    {"show", "", "Display calibration data", show},
    {"show-sensor", "<sensor, 1..4> [<brief>]",
     "Display calibration data for the specified sensor, optionally only showing a <brief> overview ", show_sensor},
    {"overlay-enable", "", "Enable on-screen display of defect pixels, requires pixel correction enabled",
     overlay_enable},
    {"overlay-disable", "", "Disable on-screen display of defect pixels, requires pixel correction enabled",
     overlay_disable},
    {"vwinpos", "<ipp, 1..2> <sensor, 1..4> [<y-offset>]",
     "Adjust sensor vertical readout position, default offset is used when not specified", vwinpos},
    {"help", "", "Display commands", show_table},
};

int show_table(const command_arg* arg)
{
    console_output* co = channel_of(arg);
    con_puts(co, " -- Defect Pixel Calibration/Correction Commands --\n");
    for (const DefpixCommand& command : commands)
        con_out(co, "%15s %10s : %s\n", command.name, command.arguments, command.description);
    return 2;
}

} // namespace

extern "C" int com_defpix(const command_arg* arg)
{
    if (arg->argc >= 2)
        for (const DefpixCommand& command : commands)
            if (std::strcmp(arg->argv[1], command.name) == 0)
                return command.run(arg);
    return show_table(arg);
}
