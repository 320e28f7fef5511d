#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "commands_internal.h"
#include "exposure_backend/exposure_logger.h"
#include "exposure_korvane/exposure_korvane.h"
#include "focus_common/FocusSearcher.h"
#include "focus_common/focus_logger.h"
#include "focus_korvane/FocusOffsetCalculator.h"
#include "focus_korvane/focus_korvane.h"
#include "focus_korvane/focus_motors.h"
#include "focus_korvane/focus_offset.h"
#include "focus_korvane/focus_sweep.h"
#include "focus_osd/focus_osd.h"
#include "ipp/ipp.h"
#include "kvos/kvos_time.h"
#include "logging/hlog.h"
#include "omvar_motor/omvar_motor.h"
#include "wb_korvane/wb_korvane.h"

using namespace kvshell::detail;

namespace {

constexpr int MANUAL_EXPOSURE = 3;
constexpr int LENSES = 4;
// The most detailed focuser report.
constexpr int MAX_INFO_LEVEL = 2;
constexpr int OFFSET_STEP_MS = 31;
constexpr int OFFSET_TIMING_MAX_STEPS = 100;

const char* const focus_list[] = {"List of focus sub commands:",
                                  "mode",
                                  "dump",
                                  "sweep",
                                  "debug",
                                  "pos",
                                  "osd",
                                  "info",
                                  "trigger",
                                  "algorithm",
                                  "start",
                                  "stop",
                                  "single",
                                  "brenvik",
                                  "offset",
                                  nullptr};

const char* const usage_mode[] = {"usage : ", "focus mode [auto|manual]", "set focus mode", nullptr};
const char* const usage_debug[] = {"usage :  ", "focus debug [level]", "Set focus debug print log level", nullptr};
const char* const usage_pos[] = {"usage : ", "focus pos [[lens] pos]", "Set focus motor position for lens manually",
                                 nullptr};
const char* const usage_osd[] = {"usage :  ", "focus osd [on|off]", "Focus debug info on screen", nullptr};
const char* const usage_dump[] = {"usage : ", "focus dump", "dump focus data for one frame", nullptr};
const char* const usage_sweep[] = {"usage :  ",
                                   "focus sweep all|sum [direction][delay][iterations]",
                                   "Do focus motor sweep in motor range.",
                                   " sum - give global sum of all cells, for each lens, low/hires",
                                   " all - lowres, all cells for all lenses, to /tmp/sweep.dat",
                                   " direction - far/near/both",
                                   " delay - delay between motor moves",
                                   " iteration - number of sweeps",
                                   nullptr};
const char* const usage_offset[] = {"usage :  ", "focus offset", "Calculate relative focus offset between tele lenses",
                                    nullptr};
const char* const usage_info[] = {"usage :  ",
                                  "focus info [[lens] level]",
                                  "Focus info",
                                  "lens - w/l/c/r",
                                  "level - 0: least info, 1: internal searcher info, 2: more internal searcher info",
                                  nullptr};
const char* const usage_trigger[] = {"usage :  ", "focus trigger", "Trigger all focusers, do new sweep/search",
                                     nullptr};
const char* const usage_algorithm[] = {"usage :  ", "focus algorithm [Algorithm name]", "set focus search algorithm",
                                       nullptr};
const char* const usage_start[] = {"usage :  ", "focus start [lens]", "Reset focuser to initial state, as at power up",
                                   "lens - disable all lenses but this one", nullptr};
const char* const usage_stop[] = {"usage :  ", "focus stop", "Stop and disable all focusers", nullptr};
const char* const usage_single[] = {"usage :  ", "focus single <lens>", "Disable all focusers except 'lens'", nullptr};
const char* const usage_brenvik[] = {"usage :  ", "focus brenvik [on|off]", "Enable brenvik mode of focus", nullptr};

// The words after the sub-command.
int extra(const command_arg* arg)
{
    return arg->argc - 2;
}

int usage(const command_arg* arg, const char* const* lines, int result = -5)
{
    print_lines(arg, lines);
    return result;
}

// A focuser stopped for a tool that drives the motors itself comes back as
// it was, with its Brenvik mode.
class FocuserPause {
public:
    FocuserPause() : existed_(focus_korvane_is_started() != 0), brenvik_(focus_korvane_get_brenvik_mode() != 0)
    {
        focus_korvane_stop();
    }
    ~FocuserPause()
    {
        if (!existed_)
            return;
        focus_korvane_start();
        focus_korvane_set_panorama_mode(brenvik_);
    }
    FocuserPause(const FocuserPause&) = delete;
    FocuserPause& operator=(const FocuserPause&) = delete;

private:
    bool existed_;
    bool brenvik_;
};

} // namespace

namespace {

int focus_mode(const command_arg* arg)
{
    if (sub_help(arg))
        return usage(arg, usage_mode, 2);
    if (extra(arg) > 1)
        return usage(arg, usage_mode);
    if (extra(arg) == 1) {
        if (word_matches(arg->argv[2], "auto")) {
            focus_korvane_start();
            focus_korvane_set_panorama_mode(ipp_count() > 1);
        } else if (word_matches(arg->argv[2], "manual")) {
            focus_korvane_stop();
        } else {
            return usage(arg, usage_mode);
        }
    }
    con_puts(channel_of(arg), "Current focus mode is ");
    con_puts(channel_of(arg), focus_korvane_is_started() ? "Auto\n" : "Manual\n");
    return 1;
}

int focus_debug(const command_arg* arg)
{
    if (sub_help(arg))
        return usage(arg, usage_debug, 2);
    if (extra(arg) > 1)
        return usage(arg, usage_debug);
    if (extra(arg) == 0) {
        con_out(channel_of(arg), "Focus debug level is %d\n", focus_logger_debug_print_get_level());
        return 1;
    }
    const std::optional<int> parsed = parse_int(arg->argv[2]);
    if (!parsed)
        return usage(arg, usage_debug);
    const int level = *parsed;
    con_out(channel_of(arg), "New focus debug level = %d\n", level);
    focus_logger_debug_print_set_level(level);
    if (level != 0) {
        focus_logger_debug_log_to_file_start();
        hlog_debug_enable(session_of(arg));
    } else {
        focus_logger_debug_log_to_file_stop();
        hlog_debug_disable();
    }
    return 1;
}

int focus_pos(const command_arg* arg)
{
    if (sub_help(arg))
        return usage(arg, usage_pos, 2);
    if (extra(arg) > 2)
        return usage(arg, usage_pos);
    int moved = 0;
    if (extra(arg) > 0) {
        // A position is taken within the range of every motor it moves.
        int minimum[LENSES] = {}, maximum[LENSES] = {};
        if (focus_korvane_motor_get_ranges(minimum, maximum) < 0) {
            con_puts(channel_of(arg), "Unable to read the focus motor ranges\n");
            return -1;
        }
        const std::optional<int> lens = extra(arg) == 2 ? parse_int(arg->argv[2], 0, LENSES - 1) : -1;
        if (!lens)
            return usage(arg, usage_pos);
        int low = INT_MIN, high = INT_MAX;
        for (int l = 0; l < LENSES; ++l) {
            if (*lens < 0 || l == *lens) {
                low = std::max(low, minimum[l]);
                high = std::min(high, maximum[l]);
            }
        }
        const std::optional<int> position = parse_int(arg->argv[extra(arg) + 1], low, high);
        if (!position)
            return usage(arg, usage_pos);
        moved = *lens < 0 ? focus_korvane_motor_move_all_no_wait(*position)
                          : focus_korvane_motor_move_no_wait(*lens, *position);
    }
    if (moved != 0) {
        con_puts(channel_of(arg), "Motor move failed\n");
        return -1;
    }
    con_puts(channel_of(arg), "Current focus position:\n");
    for (int lens = 0; lens < LENSES; ++lens) {
        const char* name = focus_korvane_motor_name(lens);
        const int fd = omvar_motor_open(name);
        if (fd < 0) {
            con_out(channel_of(arg), "Unable to open motor %s\n", name);
            return -1;
        }
        int32_t position = 0, minimum = 0, maximum = 0;
        omvar_motor_get_pos(fd, &position);
        omvar_motor_get_range(fd, &minimum, &maximum);
        omvar_motor_close(fd);
        con_out(channel_of(arg), "%d: focus pos: %d, [%d, %d]\n", lens, position, minimum, maximum);
    }
    return 1;
}

void show_statusbar(bool show)
{
    if (hooks().statusbar)
        hooks().statusbar(kvshell::StatusbarPart::All, show);
}

int focus_osd(const command_arg* arg)
{
    if (sub_help(arg))
        return usage(arg, usage_osd, 2);
    if (extra(arg) != 1)
        return usage(arg, usage_osd);
    if (std::strcmp(arg->argv[2], "on") == 0) {
        show_statusbar(false);
        focus_osd_status_show();
    } else if (std::strcmp(arg->argv[2], "off") == 0) {
        show_statusbar(true);
        focus_osd_status_hide();
    } else {
        return -5;
    }
    return 1;
}

void print_focus_grid(console_output* co, const focusstat* cells, int sensor, bool hires)
{
    con_out(co, "\nSensor %d:\n", sensor);
    for (int y = 0; y < AAA_GRID_HEIGHT; ++y) {
        for (int x = 0; x < AAA_GRID_WIDTH; ++x) {
            const focusstat& cell = cells[(y * AAA_GRID_WIDTH + x) * AAA_NUM_SENSORS + sensor];
            con_out(co, "%8u, ", hires ? cell.hires_value : cell.lores_value);
        }
        con_puts(co, "\n");
    }
}

int focus_dump(const command_arg* arg)
{
    if (sub_help(arg))
        return usage(arg, usage_dump, 2);
    if (extra(arg) != 0)
        return usage(arg, usage_dump);
    FocuserPause pause;
    static focusstat cells[AAA_GRID_CELLS * AAA_NUM_SENSORS];
    const grid_section whole{0, 0, AAA_GRID_WIDTH, AAA_GRID_HEIGHT};
    if (focusstat_get_all(&whole, cells) < 0) {
        con_puts(channel_of(arg), "focusstat_get failed\n");
        return -1;
    }
    console_output* co = channel_of(arg);
    con_puts(co, "\nHigh res:\n");
    for (int sensor = 0; sensor < AAA_NUM_SENSORS; ++sensor)
        print_focus_grid(co, cells, sensor, true);
    con_puts(co, "\n\nLow res:\n");
    for (int sensor = 0; sensor < AAA_NUM_SENSORS; ++sensor)
        print_focus_grid(co, cells, sensor, false);
    return 1;
}

int focus_sweep(const command_arg* arg)
{
    if (sub_help(arg))
        return usage(arg, usage_sweep, 2);
    const int n = extra(arg);
    if (n < 1 || n > 4)
        return usage(arg, usage_sweep);
    const bool sum = std::strcmp(arg->argv[2], "sum") == 0;
    if (!sum && std::strcmp(arg->argv[2], "all") != 0)
        return usage(arg, usage_sweep);

    SweepConfig config{SweepDirection::Far, 50000, 1, 0, 0};
    if (n >= 2) {
        const char* word = arg->argv[3];
        bool known = true;
        if (word_matches(word, "far"))
            config.direction = SweepDirection::Far;
        else if (word_matches(word, "near"))
            config.direction = SweepDirection::Near;
        else if (word_matches(word, "both"))
            config.direction = SweepDirection::Both;
        else
            known = false;
        if (known && n >= 3) {
            const std::optional<double> delay = console::parse_real(arg->argv[4], 0, INT_MAX);
            if (!delay)
                return usage(arg, usage_sweep);
            config.delay = static_cast<int>(*delay);
        }
        if (known && n >= 4) {
            const std::optional<int> iterations = parse_int(arg->argv[5], 1);
            if (!iterations)
                return usage(arg, usage_sweep);
            config.iterations = *iterations;
        }
    }

    int minimum[LENSES] = {}, maximum[LENSES] = {};
    if (focus_korvane_motor_get_ranges(minimum, maximum) < 0) {
        con_puts(channel_of(arg), "Unable to read the focus motor ranges\n");
        return -1;
    }
    config.minPos = minimum[0];
    config.maxPos = maximum[0];
    for (int lens = 1; lens < LENSES; ++lens) {
        config.minPos = minimum[lens] < config.minPos ? minimum[lens] : config.minPos;
        config.maxPos = maximum[lens] > config.maxPos ? maximum[lens] : config.maxPos;
    }
    static const char* const direction_names[] = {"Far", "Near", "Both"};
    con_out(channel_of(arg), "Running sweep, delay: %d us, iterations: %d, direction: %s\n", config.delay,
            config.iterations, direction_names[static_cast<int>(config.direction)]);
    con_puts(channel_of(arg), "Result will be written to /tmp/sweep.dat\n");
    FocuserPause pause;
    // A sweep can run for hours; it stops with the camera.
    const SweepPause wait = [](int microseconds) { return pause_command(std::chrono::microseconds(microseconds)); };
    return sum ? focus_korvane_sweep_sum(config, wait) : focus_korvane_sweep_all(config, wait);
}

double cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double wall_seconds()
{
    return static_cast<double>(KVOS_now64()) / 1e6;
}

ExposureState current_exposure_state()
{
    return {isCameraLightingConditionsGood(), 0, 0.0f};
}

// A calibration that could not run through leaves the previous result in
// place; storing that again would count one measurement twice.
bool store_result(const command_arg* arg, FocusOffsetCalculator* calculator)
{
    if (calculator->failed()) {
        con_puts(channel_of(arg), "Calibration failed!\n");
        return false;
    }
    focus_offset_analyzer_add_offset(calculator->result());
    return true;
}

int focus_offset_once(const command_arg* arg)
{
    FocusOffsetCalculator* calculator = FocusOffsetCalculator::getInstance();
    if (!calculator->start(current_exposure_state())) {
        con_puts(channel_of(arg), "Calibration busy, try again later!\n");
        return -1;
    }
    while (!calculator->isDone()) {
        calculator->step();
        if (!pause_command(std::chrono::milliseconds(OFFSET_STEP_MS)))
            return stopped_by_release(arg);
    }
    if (!store_result(arg, calculator))
        return -1;
    const FocusOffsetEntry last = calculator->result();
    con_out(channel_of(arg), "Based on last sample: Offset Center/Left: %3.1f, Center/Right: %3.1f\n",
            static_cast<double>(last.CL), static_cast<double>(last.CR));
    const auto [cl, cr] = focus_offset_analyzer_get_offset();
    con_out(channel_of(arg), "Based on sample file: Offset Center/Left: %3.1f, Center/Right: %3.1f\n",
            static_cast<double>(cl), static_cast<double>(cr));
    return 1;
}

int focus_offset_timing(const command_arg* arg)
{
    FocusOffsetCalculator* calculator = FocusOffsetCalculator::getInstance();
    auto report = [&](const char* what, int steps, double cpu0, double wall0) {
        con_out(channel_of(arg), "%-25s (it: %2d), cpu time: %.2f, wall time: %.2lf\n", what, steps,
                cpu_seconds() - cpu0, wall_seconds() - wall0);
    };

    double cpu0 = cpu_seconds(), wall0 = wall_seconds();
    if (!calculator->start(current_exposure_state())) {
        con_puts(channel_of(arg), "Calibration busy, try again later!\n");
        return -1;
    }
    int steps = 0;
    while (!calculator->isDone() && steps < OFFSET_TIMING_MAX_STEPS) {
        calculator->step();
        ++steps;
        if (!pause_command(std::chrono::milliseconds(OFFSET_STEP_MS)))
            return stopped_by_release(arg);
    }
    store_result(arg, calculator);
    report("Finished full calibration", steps, cpu0, wall0);

    cpu0 = cpu_seconds();
    wall0 = wall_seconds();
    if (!calculator->start(current_exposure_state())) {
        con_puts(channel_of(arg), "Calibration busy, try again later!\n");
        return -1;
    }
    for (int i = 0; i < steps - 1; ++i) {
        calculator->step();
        if (!pause_command(std::chrono::milliseconds(OFFSET_STEP_MS)))
            return stopped_by_release(arg);
    }
    report("Finished all but calc", steps - 1, cpu0, wall0);

    cpu0 = cpu_seconds();
    wall0 = wall_seconds();
    calculator->step();
    store_result(arg, calculator);
    report("Finished calc", 1, cpu0, wall0);

    const FocusOffsetEntry last = calculator->result();
    con_out(channel_of(arg), "\nOffset Center/Left: %3.1f, Center/Right: %3.1f, quality: %f\n",
            static_cast<double>(last.CL), static_cast<double>(last.CR), static_cast<double>(last.quality));
    return 1;
}

int focus_offset(const command_arg* arg)
{
    if (sub_help(arg))
        return usage(arg, usage_offset, 2);
    if (extra(arg) > 1)
        return usage(arg, usage_offset);
    FocuserPause pause;
    if (extra(arg) == 0)
        return focus_offset_once(arg);
    if (word_matches(arg->argv[2], "timing"))
        return focus_offset_timing(arg);
    return -1;
}

int focus_info(const command_arg* arg)
{
    if (sub_help(arg))
        return usage(arg, usage_info, 2);
    const int n = extra(arg);
    if (n > 2)
        return usage(arg, usage_info);
    if (!focus_korvane_is_search_locked()) {
        con_puts(channel_of(arg), "Search ongoing, try later!\n");
        return -1;
    }
    int first = 0, last = LENSES - 1;
    std::optional<int> level = 0;
    if (n == 1)
        level = parse_int(arg->argv[2], 0, MAX_INFO_LEVEL);
    if (n == 2) {
        static const char letters[] = "wrcl";
        const char* typed = arg->argv[2];
        const char* found = typed[0] != '\0' && typed[1] == '\0' ? std::strchr(letters, typed[0]) : nullptr;
        if (!found)
            return usage(arg, usage_info, 1);
        first = last = static_cast<int>(found - letters);
        level = parse_int(arg->argv[3], 0, MAX_INFO_LEVEL);
    }
    if (!level)
        return usage(arg, usage_info);
    DebugRouting routing(arg);
    for (int lens = first; lens <= last; ++lens)
        focus_korvane_print_info_lens(static_cast<size_t>(lens), *level);
    return 1;
}

int focus_simple(const command_arg* arg, const char* const* lines, int words, void (*action)(const command_arg*))
{
    if (sub_help(arg))
        return usage(arg, lines, 2);
    if (extra(arg) != words)
        return usage(arg, lines);
    action(arg);
    return 1;
}

int focus_algorithm(const command_arg* arg)
{
    if (sub_help(arg))
        return usage(arg, usage_algorithm, 2);
    if (extra(arg) > 1)
        return usage(arg, usage_algorithm);
    console_output* co = channel_of(arg);
    if (extra(arg) == 1) {
        if (focus_korvane_set_algorithm(arg->argv[2]) != 0)
            con_puts(co, "Changing algorithm failed!\n");
        return 1;
    }
    con_out(co, "Current algorithm: %s\n\n", focus_korvane_get_algorithm_name());
    con_puts(co, "Available algorithms:\n");
    unsigned count = 0;
    const FocusSearchAlgorithm* list = focusSearchAlgorithmsGetList(&count);
    if (count == 0)
        con_puts(co, "No available algorithms\n");
    for (unsigned i = 0; i < count; ++i)
        con_out(co, "%s\n", list[i].name);
    return 1;
}

int focus_start(const command_arg* arg)
{
    if (sub_help(arg))
        return usage(arg, usage_start, 2);
    if (extra(arg) > 1)
        return usage(arg, usage_start);
    const std::optional<int> lens = extra(arg) == 1 ? parse_int(arg->argv[2], 0, LENSES - 1) : -1;
    if (!lens)
        return usage(arg, usage_start);
    focus_korvane_start();
    if (*lens >= 0)
        focus_korvane_enable_single_lens(static_cast<unsigned>(*lens));
    return 1;
}

int focus_single(const command_arg* arg)
{
    if (sub_help(arg))
        return usage(arg, usage_single, 2);
    const std::optional<int> lens = extra(arg) == 1 ? parse_int(arg->argv[2], 0, LENSES - 1) : std::nullopt;
    if (!lens)
        return usage(arg, usage_single);
    focus_korvane_enable_single_lens(static_cast<unsigned>(*lens));
    return 1;
}

int focus_brenvik(const command_arg* arg)
{
    if (sub_help(arg))
        return usage(arg, usage_brenvik, 2);
    if (extra(arg) != 1)
        return usage(arg, usage_brenvik);
    if (word_matches(arg->argv[2], "on"))
        focus_korvane_set_panorama_mode(1);
    else if (word_matches(arg->argv[2], "off"))
        focus_korvane_set_panorama_mode(0);
    else
        return usage(arg, usage_brenvik);
    return 1;
}

int focus_sub_command(const command_arg* arg)
{
    if (com_isHelp(arg->argc, arg->argv))
        return usage(arg, focus_list, 2);
    if (arg->argc < 2)
        return usage(arg, focus_list, -1);
    const char* sub = arg->argv[1];
    if (std::strcmp(sub, "mode") == 0)
        return focus_mode(arg);
    if (std::strcmp(sub, "dump") == 0)
        return focus_dump(arg);
    if (std::strcmp(sub, "sweep") == 0)
        return focus_sweep(arg);
    if (std::strcmp(sub, "debug") == 0)
        return focus_debug(arg);
    if (std::strcmp(sub, "pos") == 0)
        return focus_pos(arg);
    if (std::strcmp(sub, "osd") == 0)
        return focus_osd(arg);
    if (std::strcmp(sub, "info") == 0)
        return focus_info(arg);
    if (std::strcmp(sub, "trigger") == 0)
        return focus_simple(arg, usage_trigger, 0, [](const command_arg*) { focus_korvane_trigger(); });
    if (std::strcmp(sub, "algorithm") == 0)
        return focus_algorithm(arg);
    if (std::strcmp(sub, "start") == 0)
        return focus_start(arg);
    if (std::strcmp(sub, "stop") == 0)
        return focus_simple(arg, usage_stop, 0, [](const command_arg*) { focus_korvane_stop(); });
    if (std::strcmp(sub, "single") == 0)
        return focus_single(arg);
    if (std::strcmp(sub, "brenvik") == 0)
        return focus_brenvik(arg);
    if (std::strcmp(sub, "offset") == 0)
        return focus_offset(arg);
    return usage(arg, focus_list, -1);
}

} // namespace

extern "C" int com_focus(const command_arg* arg)
{
    // Focus is judged on a still picture: exposure and white balance hold
    // while a focus command runs, and come back as they were on every path.
    const int exposure_mode = exposureGetMode();
    exposureSetMode(MANUAL_EXPOSURE);
    // Read and written on the event loop only; the restore queues behind
    // the switch, so it undoes it even when the loop answers late.
    auto wb_mode = std::make_shared<int>(-1);
    run_on_event_loop(arg, [wb_mode] {
        *wb_mode = wb_korvane_get_mode();
        if (*wb_mode == WB_MODE_AUTO)
            wb_korvane_set_mode(WB_MODE_MANUAL);
    });
    const int result = focus_sub_command(arg);
    run_on_event_loop(arg, [wb_mode] {
        if (*wb_mode == WB_MODE_AUTO)
            wb_korvane_set_mode(WB_MODE_AUTO);
    });
    exposureSetMode(exposure_mode);
    return result;
}
