#include <cstring>

#include "commands_internal.h"
#include "ipp/ipp.h"
#include "lfd/lfd.h"
#include "sensor/sensor.h"

using namespace kvshell::detail;

namespace {

constexpr int LIGHT_60HZ = 1;

const char* const usage_lfd[] = {
    "usage : ",
    "video-lfd <enable | disable | reset | debug_enable | debug_disable | debug_level level>",
    "no arguments: Print lfd info",
    "reset: set light frequency to 60 and reset lfd",
    "debug_enable: enable lfd debug printouts",
    "debug_disable: disable lfd debug printouts",
    "debug_level level: set lfd debug level",
    nullptr};
const char* const usage_ramp[] = {"usage : ", "ramp <-1|0|1> <-1|0|1> <-1|0|1>", nullptr};

void print_lfd_info(console_output* co)
{
    con_out(co, "light frequency detection is %s\n", lfd_is_enabled() ? "ENABLED" : "DISABLED");
    con_out(co, "light frequency is set to: %s\n", video_light_get_frequency_as_str(video_light_get_frequency()));
    con_out(co, "light frequency reported by lfd: %d\n", lfd_get_light_freq());
    con_out(co, "lfd state: %s\n", lfd_get_auto_state_as_string(lfd_get_auto_state()));
    con_out(co, "lfd monitor state: %s\n", lfd_get_monitor_state_as_string(lfd_get_monitor_state()));
    con_out(co, "lfd debug is %s\n", lfd_is_debug() ? "On" : "Off");
    con_out(co, "lfd debug level is %d\n", lfd_get_debug_level());
}

// A ramp mode per axis: up, down, or hold.
int ramp_mode(int direction)
{
    return direction > 0 ? 0 : direction < 0 ? 1 : 2;
}

} // namespace

extern "C" int com_lfd_command(const command_arg* arg)
{
    if (com_isHelp(arg->argc, arg->argv)) {
        print_lines(arg, usage_lfd);
        return 2;
    }
    if (arg->argc == 1) {
        print_lfd_info(channel_of(arg));
        return 1;
    }
    const char* sub = arg->argv[1];
    if (arg->argc == 2) {
        if (std::strcmp(sub, "enable") == 0) {
            lfd_init();
            return 1;
        }
        if (std::strcmp(sub, "disable") == 0) {
            lfd_exit();
            return 1;
        }
        if (std::strcmp(sub, "reset") == 0) {
            video_light_set_frequency(LIGHT_60HZ);
            lfd_reset();
            return 1;
        }
        if (std::strcmp(sub, "debug_enable") == 0) {
            lfd_enable_debug(session_of(arg));
            return 1;
        }
        if (std::strcmp(sub, "debug_disable") == 0) {
            lfd_disable_debug();
            return 1;
        }
    }
    const std::optional<int> level =
        arg->argc == 3 && std::strcmp(sub, "debug_level") == 0 ? parse_int(arg->argv[2]) : std::nullopt;
    if (level) {
        con_out(channel_of(arg), "Set lfd debug level to %d\n", *level);
        lfd_set_debug_level(*level);
        return 1;
    }
    print_lines(arg, usage_lfd);
    return -5;
}

extern "C" int com_ramp(const command_arg* arg)
{
    if (com_isHelp(arg->argc, arg->argv)) {
        print_lines(arg, usage_ramp);
        return 2;
    }
    std::optional<int> axis[3];
    for (int i = 0; i < 3 && arg->argc == 4; ++i)
        axis[i] = parse_int(arg->argv[i + 1]);
    if (!axis[0] || !axis[1] || !axis[2]) {
        print_lines(arg, usage_ramp);
        return -5;
    }
    const int x = ramp_mode(*axis[0]), y = ramp_mode(*axis[1]), z = ramp_mode(*axis[2]);
    // The pipeline's crop belongs to video control on the event-loop
    // thread; the ramp starts there, after this command has returned.
    if (hooks().ramp) {
        auto ramp = hooks().ramp;
        post_to_event_loop([ramp, x, y, z] { ramp(x, y, z); });
    } else {
        post_to_event_loop([x, y, z] { ramp_start(0, x, y, z); });
    }
    return 1;
}
