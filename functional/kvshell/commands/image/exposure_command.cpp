#include <cstdio>
#include <cstring>

#include "commands_internal.h"
#include "exposure_backend/exposure_logger.h"
#include "exposure_korvane/exposure_korvane.h"
#include "kvos/kvos_time.h"
#include "logging/hlog.h"
#include "omvar_motor/omvar_motor.h"
#include "sensor/sensor.h"

using namespace kvshell::detail;

namespace {

constexpr int LENSES = 4;
constexpr int MANUAL_SETTLE_MS = 100;
constexpr int DUMP_FRAME_MS = 20;

const char* const exposure_list[] = {
    "List of exposure sub commands:", "algorithm", "mode", "debug", "manual", "info", "dump", "brenvik", nullptr};
const char* const usage_algorithm[] = {"usage : ", "exposure algorithm [average | face]", "set exposure algorithm",
                                       nullptr};
const char* const usage_mode[] = {"usage : ", "exposure mode [auto|manual]", "set exposure mode", nullptr};
const char* const usage_debug[] = {"usage :  ", "exposure debug [level]", "Set exposure debug print log level",
                                   nullptr};
const char* const usage_manual[] = {"usage : ", "exposure manual [[lens] <iris> <gain> <inttime>]",
                                    "set manual exposure settings", nullptr};
const char* const usage_info[] = {"usage :  ", "exposure info", "Show exposure information", nullptr};
const char* const usage_dump[] = {"usage :  ", "exposure dump <frames>", "Dump exposure data to file", nullptr};
const char* const usage_brenvik[] = {"usage :  ", "exposure brenvik [on|off]", "Enable brenvik mode of exposure",
                                     nullptr};

int extra(const command_arg* arg)
{
    return arg->argc - 2;
}

int usage(const command_arg* arg, const char* const* lines, int result = -5)
{
    print_lines(arg, lines);
    return result;
}

int exposure_algorithm(const command_arg* arg)
{
    if (sub_help(arg))
        return usage(arg, usage_algorithm, 2);
    if (extra(arg) > 1)
        return usage(arg, usage_algorithm);
    if (extra(arg) == 1) {
        if (word_matches(arg->argv[2], "average"))
            exposureSetAlgorithm(EXPOSURE_ALGORITHM_AVERAGE);
        else if (word_matches(arg->argv[2], "face"))
            exposureSetAlgorithm(EXPOSURE_ALGORITHM_FACE);
        else
            return usage(arg, usage_algorithm);
    }
    const int algorithm = exposureGetAlgorithm();
    con_puts(channel_of(arg), "Current exposure algorithm is ");
    con_puts(channel_of(arg), algorithm == EXPOSURE_ALGORITHM_AVERAGE ? "Average\n"
                              : algorithm == EXPOSURE_ALGORITHM_FACE  ? "Face\n"
                                                                      : "Unknown\n");
    return 1;
}

int exposure_mode(const command_arg* arg)
{
    if (sub_help(arg))
        return usage(arg, usage_mode, 2);
    if (extra(arg) > 1)
        return usage(arg, usage_mode);
    if (extra(arg) == 1) {
        if (word_matches(arg->argv[2], "auto"))
            exposureSetMode(0);
        else if (word_matches(arg->argv[2], "manual"))
            exposureSetMode(3);
        else
            return usage(arg, usage_mode);
    }
    const int mode = exposureGetMode();
    con_puts(channel_of(arg), "Current exposure mode is ");
    con_puts(channel_of(arg), mode == 0 ? "Auto\n" : mode == 3 ? "Manual\n" : "Unknown\n");
    return 1;
}

int exposure_debug(const command_arg* arg)
{
    if (sub_help(arg))
        return usage(arg, usage_debug, 2);
    if (extra(arg) > 1)
        return usage(arg, usage_debug);
    if (extra(arg) == 0) {
        con_out(channel_of(arg), "Exposure debug level is %d\n", exposure_logger_debug_get_level());
        return 1;
    }
    const std::optional<int> parsed = parse_int(arg->argv[2]);
    if (!parsed)
        return usage(arg, usage_debug);
    const int level = *parsed;
    con_out(channel_of(arg), "New exposure debug level = %d\n", level);
    exposure_logger_debug_set_level(level);
    if (level != 0) {
        exposure_logger_file_store_start();
        hlog_debug_enable(session_of(arg));
    } else {
        exposure_logger_file_store_stop();
        hlog_debug_disable();
    }
    return 1;
}

// The iris motor of a lens, open; -1 with the line on the channel when it
// cannot be opened.
int open_iris(const command_arg* arg, int lens)
{
    char name[16];
    std::snprintf(name, sizeof name, "iris%d", lens);
    const int fd = omvar_motor_open(name);
    if (fd < 0)
        con_out(channel_of(arg), "Unable to open motor %s\n", name);
    return fd;
}

int exposure_manual(const command_arg* arg)
{
    if (sub_help(arg))
        return usage(arg, usage_manual, 2);
    const int n = extra(arg);
    if (n != 0 && n != 3 && n != 4)
        return usage(arg, usage_manual);
    if (n > 0) {
        const int first_value = n == 4 ? 3 : 2;
        int first = 0, last = LENSES - 1;
        if (n == 4) {
            const std::optional<int> lens = parse_int(arg->argv[2], 0, LENSES - 1);
            if (!lens)
                return usage(arg, usage_manual);
            first = last = *lens;
        }
        const std::optional<int> iris = parse_int(arg->argv[first_value]);
        const std::optional<float> gain =
            console::parse_float(arg->argv[first_value + 1], sensor_min_analog_gain(), sensor_max_analog_gain());
        // The sensor makes the nearest time it can of any length; a negative
        // one is no length at all.
        const std::optional<float> inttime = console::parse_float(arg->argv[first_value + 2], 0);
        if (!iris || !gain || !inttime)
            return usage(arg, usage_manual);
        // Every motor is opened, and the position checked against its range,
        // before anything moves: a refused value changes no lens.
        int motors[LENSES] = {-1, -1, -1, -1};
        bool usable = true, in_range = true;
        for (int l = first; l <= last && usable; ++l) {
            motors[l] = open_iris(arg, l);
            int32_t minimum = 0, maximum = 0;
            usable = motors[l] >= 0;
            if (usable &&
                (omvar_motor_get_range(motors[l], &minimum, &maximum) != 0 || *iris < minimum || *iris > maximum))
                in_range = false;
        }
        if (usable && in_range) {
            for (int l = first; l <= last; ++l) {
                omvar_motor_goto_pos(motors[l], *iris);
                sensor_set_analog_gain(l, *gain);
                sensor_set_integration_time(l, *inttime);
            }
        }
        for (int l = first; l <= last; ++l)
            if (motors[l] >= 0)
                omvar_motor_close(motors[l]);
        if (!usable)
            return -1;
        if (!in_range)
            return usage(arg, usage_manual);
    }
    KVOS_msleep(MANUAL_SETTLE_MS);
    console_output* co = channel_of(arg);
    con_puts(co, "Current settings: \n");
    for (int l = 0; l < LENSES; ++l) {
        char name[16];
        std::snprintf(name, sizeof name, "iris%d", l);
        const int fd = omvar_motor_open(name);
        if (fd < 0) {
            con_out(co, "Unable to open motor %s\n", name);
            return -1;
        }
        int32_t position = 0, minimum = 0, maximum = 0;
        omvar_motor_get_pos(fd, &position);
        omvar_motor_get_range(fd, &minimum, &maximum);
        omvar_motor_close(fd);
        con_out(co, "%d: iris: %d, [%d, %d]\n", l, position, minimum, maximum);
        con_out(co, "   gain: %f, [%f, %f]\n", static_cast<double>(sensor_get_analog_gain(l)),
                static_cast<double>(sensor_min_analog_gain()), static_cast<double>(sensor_max_analog_gain()));
        con_out(co, "   inttime: %f\n", static_cast<double>(sensor_get_integration_time(l)));
    }
    return 1;
}

int exposure_info(const command_arg* arg)
{
    if (sub_help(arg))
        return usage(arg, usage_info, 2);
    if (extra(arg) != 0)
        return usage(arg, usage_info);
    DebugRouting routing(arg);
    exposurePrintDebugInfo();
    return 1;
}

int exposure_dump(const command_arg* arg)
{
    if (sub_help(arg))
        return usage(arg, usage_dump, 2);
    if (extra(arg) != 1)
        return usage(arg, usage_dump);
    const std::optional<long> frames = console::parse_integer(arg->argv[2], 0);
    if (!frames)
        return usage(arg, usage_dump);
    FILE* file = open_dump_file("/tmp/exposure.dat");
    if (!file) {
        con_puts(channel_of(arg), "Error opening file!\n");
        return -1;
    }
    static expstat cells[AAA_GRID_CELLS * AAA_NUM_SENSORS];
    const grid_section whole{0, 0, AAA_GRID_WIDTH, AAA_GRID_HEIGHT};
    for (long frame = 0; frame < *frames; ++frame) {
        if (!pause_command(std::chrono::milliseconds(DUMP_FRAME_MS))) {
            std::fclose(file);
            return stopped_by_release(arg);
        }
        if (expstat_get_all_lightvals(&whole, cells) < 0) {
            con_puts(channel_of(arg), "expstat_get failed\n");
            std::fclose(file);
            return -1;
        }
        for (int sensor = 0; sensor < AAA_NUM_SENSORS; ++sensor) {
            for (int cell = 0; cell < AAA_GRID_CELLS; ++cell)
                std::fprintf(file, "%8u,", cells[cell * AAA_NUM_SENSORS + sensor].exposure_value);
            std::fputc('\n', file);
        }
    }
    std::fclose(file);
    return 1;
}

int exposure_brenvik(const command_arg* arg)
{
    if (sub_help(arg))
        return usage(arg, usage_brenvik, 2);
    if (extra(arg) != 1)
        return usage(arg, usage_brenvik);
    if (word_matches(arg->argv[2], "on"))
        exposureSetPanoramaMode(true);
    else if (word_matches(arg->argv[2], "off"))
        exposureSetPanoramaMode(false);
    else
        return usage(arg, usage_brenvik);
    return 1;
}

} // namespace

extern "C" int com_exposure(const command_arg* arg)
{
    if (com_isHelp(arg->argc, arg->argv))
        return usage(arg, exposure_list, 2);
    if (arg->argc < 2)
        return usage(arg, exposure_list, 1);
    const char* sub = arg->argv[1];
    if (std::strcmp(sub, "algorithm") == 0)
        return exposure_algorithm(arg);
    if (std::strcmp(sub, "mode") == 0)
        return exposure_mode(arg);
    if (std::strcmp(sub, "debug") == 0)
        return exposure_debug(arg);
    if (std::strcmp(sub, "manual") == 0)
        return exposure_manual(arg);
    if (std::strcmp(sub, "info") == 0)
        return exposure_info(arg);
    if (std::strcmp(sub, "dump") == 0)
        return exposure_dump(arg);
    if (std::strcmp(sub, "brenvik") == 0)
        return exposure_brenvik(arg);
    return -1;
}
