#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "commands_internal.h"
#include "ipp/ipp.h"
#include "ledcontrol/ledcontrol.h"
#include "sensor/sensor.h"

using namespace kvshell::detail;

namespace {

constexpr int BAD_ARGUMENTS = -8;

// --- noise-reduction ---

struct NrCommand {
    const char* name;
    const char* help;
    int words; // including the command, the sub-command and the pipeline
    int (*run)(const command_arg* arg, int ipp);
};

kvshell::NoiseReductionConsole* nr()
{
    return hooks().noise_reduction;
}

int nr_info(const command_arg* arg, int ipp)
{
    nr()->dump(ipp, channel_of(arg));
    return 1;
}

// "enable" or "disable", exactly.
int on_off(const char* word)
{
    if (std::strcmp(word, "enable") == 0)
        return 1;
    if (std::strcmp(word, "disable") == 0)
        return 0;
    return -1;
}

int nr_refocus(const command_arg* arg, int ipp)
{
    const int on = on_off(arg->argv[3]);
    if (on < 0)
        return BAD_ARGUMENTS;
    nr()->set_refocus(ipp, on != 0);
    return 1;
}

int nr_set_modifier(const command_arg* arg, int ipp)
{
    // The indices may be given in hexadecimal; the controller refuses one
    // that names no setting.
    const auto index = [](const char* word) {
        return console::parse_integer(word, 0, UINT_MAX, console::IntegerBase::DecimalOrHex);
    };
    const std::optional<long> row = index(arg->argv[3]);
    const std::optional<long> step = index(arg->argv[4]);
    // A modifier scales a setting: a negative one has no meaning for the
    // filters.
    const std::optional<float> value = console::parse_float(arg->argv[5], 0);
    if (!row || !step || !value)
        return BAD_ARGUMENTS;
    return nr()->set_modifier(ipp, static_cast<unsigned>(*row), static_cast<unsigned>(*step), *value) < 0 ? -1 : 1;
}

int nr_rtf(const command_arg* arg, int ipp)
{
    const int on = on_off(arg->argv[3]);
    if (on < 0)
        return BAD_ARGUMENTS;
    // The frame loop writes the same filter's thresholds.
    post_to_event_loop([ipp, on] {
        if (on)
            ipp_rtfilter_bypass_disable(ipp);
        else
            ipp_rtfilter_bypass_enable(ipp);
    });
    return 1;
}

int nr_enable(const command_arg*, int ipp)
{
    nr()->set_enabled(ipp, true);
    return 1;
}

int nr_disable(const command_arg*, int ipp)
{
    nr()->set_enabled(ipp, false);
    return 1;
}

const NrCommand nr_commands[] = {
    {"info", ": Display NR controller data", 3, nr_info},
    {"refocus", "enable|disable : Set NR refocus enable flag", 4, nr_refocus},
    {"set-modifier",
     "<si> <gi> <value> : Set setting for setting index (si) for gain-dependen index (gi) with relative (value) "
     "modification [0,Inf]",
     6, nr_set_modifier},
    {"rtf", "enable|disable : Set reduntant transform noise reduction enable flag", 4, nr_rtf},
    {"enable", ": Enable NR-filtering", 3, nr_enable},
    {"disable", ": Disable NR-filtering", 3, nr_disable},
    {"help", ": Display commands", 0, nullptr},
};

int nr_table(const command_arg* arg)
{
    con_puts(channel_of(arg), " -- Noise Reduction Filter Commands --\n");
    for (const NrCommand& command : nr_commands)
        con_out(channel_of(arg), "%s <ipp> %s\n", command.name, command.help);
    return 2;
}

// A decimal pipeline index of an existing pipeline; -1 otherwise.
int parse_pipeline(const char* text)
{
    return parse_int(text, 0, ipp_count() - 1).value_or(-1);
}

// --- statusbar ---

const char* const statusbar_usage[] = {"statusbar show|hide [fpga|main|sgi|paired]\n",
                                       "List of statusbar sub commands:",
                                       "show [component]",
                                       "hide [component]",
                                       "",
                                       "List of statusbar components:",
                                       "main",
                                       "fpga",
                                       "sgi",
                                       "paired",
                                       nullptr};

// --- sys-led ---

struct Named {
    const char* name;
    int value;
};

const Named led_states[] = {
    {"boot", 0},
    {"idle", 1},
    {"standby", 2},
    {"sleep", 3},
    {"turnoff", 4},
    {"incoming", 5},
    {"initiating", 6},
    {"incall", 7},
    {"onhold", 8},
    {"attention", 9},
    {"off", 10},
    {"failure", 11},
    {"autoanswer", 12},
    {"selfview", 13},
    {"missedcallstandby", 14},
    {"missedcallidle", 15},
};
const Named led_names[] = {
    {"status", 1}, {"alarm", 2}, {"incall", 3}, {"logo", 4},  {"power", 5},   {"micoff", 6},
    {"camera", 7}, {"home", 8},  {"volume", 9}, {"wake", 18}, {"rgb", 11},    {"red", 12},
    {"green", 13}, {"blue", 14}, {"aqua", 15},  {"pink", 17}, {"yellow", 16},
};
const Named led_modes[] = {
    {"on", 1},     {"off", 2},  {"slow", 3},     {"fast", 4},          {"attention", 5}, {"standby", 6},
    {"single", 7}, {"boot", 8}, {"shutdown", 9}, {"factoryreset", 10}, {"idle", 11},     {"sleep", 12},
};

template <size_t N>
const Named* find_named(const Named (&table)[N], const char* name)
{
    for (const Named& entry : table)
        if (std::strcmp(entry.name, name) == 0)
            return &entry;
    return nullptr;
}

template <size_t N>
std::string joined(const Named (&table)[N])
{
    std::string out;
    for (const Named& entry : table) {
        if (!out.empty())
            out += "|";
        out += entry.name;
    }
    return out;
}

void sys_led_usage(const command_arg* arg)
{
    const std::string usage = "usage: sys-led <states " + joined(led_states) + ">\n" + "               <led " +
                              joined(led_names) + " " + joined(led_modes) + ">\n";
    con_puts(channel_of(arg), usage.c_str());
}

} // namespace

extern "C" int com_nr_command(const command_arg* arg)
{
    if (arg->argc < 3)
        return nr_table(arg);
    const NrCommand* command = nullptr;
    for (const NrCommand& candidate : nr_commands)
        if (std::strcmp(arg->argv[1], candidate.name) == 0)
            command = &candidate;
    if (!command || !command->run)
        return nr_table(arg);
    const int ipp = parse_pipeline(arg->argv[2]);
    if (ipp < 0 || arg->argc != command->words || !nr() || !nr()->has_controller(ipp))
        return BAD_ARGUMENTS;
    return command->run(arg, ipp);
}

extern "C" int com_statusbar(const command_arg* arg)
{
    const bool show = arg->argc >= 2 && std::strcmp(arg->argv[1], "show") == 0;
    const bool hide = arg->argc >= 2 && std::strcmp(arg->argv[1], "hide") == 0;
    std::optional<kvshell::StatusbarPart> part;
    if ((show || hide) && arg->argc == 2) {
        part = kvshell::StatusbarPart::All;
    } else if ((show || hide) && arg->argc == 3) {
        static const struct {
            const char* name;
            kvshell::StatusbarPart part;
        } parts[] = {{"main", kvshell::StatusbarPart::Main},
                     {"fpga", kvshell::StatusbarPart::Fpga},
                     {"sgi", kvshell::StatusbarPart::Sgi},
                     {"paired", kvshell::StatusbarPart::Paired}};
        for (const auto& candidate : parts)
            if (std::strcmp(arg->argv[2], candidate.name) == 0)
                part = candidate.part;
    }
    if (!part) {
        print_lines(arg, statusbar_usage);
        return -3;
    }
    if (hooks().statusbar)
        hooks().statusbar(*part, show);
    return 1;
}

extern "C" int com_videoformat(const command_arg* arg)
{
    static const char* const list[] = {"List of commands:", "set", "get", nullptr};
    static const char* const set_usage[] = {"usage : ", "video-format set [30|60]", "sets the frame rate", nullptr};
    if (com_isHelp(arg->argc, arg->argv)) {
        print_lines(arg, list);
        return 2;
    }
    if (arg->argc < 2) {
        print_lines(arg, list);
        return 1;
    }
    auto print_rate = [arg] {
        con_out(channel_of(arg), "Current frame rate is: %s\n", sensor_is_frontend_30p_enabled() ? "30" : "60");
    };
    if (std::strcmp(arg->argv[1], "get") == 0) {
        print_rate();
        return 1;
    }
    if (std::strcmp(arg->argv[1], "set") != 0)
        return -1;
    const char* rate = arg->argc == 3 ? arg->argv[2] : "";
    const size_t length = std::strlen(rate);
    if (length > 0 && length <= 2 && strncasecmp(rate, "30", length) == 0) {
        sensor_disable_full_rate();
    } else if (length > 0 && length <= 2 && strncasecmp(rate, "60", length) == 0) {
        sensor_enable_full_rate();
    } else {
        print_lines(arg, set_usage);
        return 1;
    }
    print_rate();
    return 1;
}

extern "C" int com_sysLed(const command_arg* arg)
{
    if (arg->argc < 3) {
        sys_led_usage(arg);
        return 1;
    }
    const char* sub = arg->argv[1];
    if (std::strcmp(sub, "states") == 0) {
        if (arg->argc != 3) {
            sys_led_usage(arg);
            return 2;
        }
        const Named* state = find_named(led_states, arg->argv[2]);
        const bool ok = state && ledSetState(state->value) != 0;
        con_out(channel_of(arg), "Led state %s set %s.\n", arg->argv[2], ok ? "OK" : "ERROR");
        return 1;
    }
    if (std::strcmp(sub, "led") == 0) {
        if (arg->argc != 4) {
            sys_led_usage(arg);
            return 2;
        }
        const Named* led = find_named(led_names, arg->argv[2]);
        const Named* mode = find_named(led_modes, arg->argv[3]);
        if (!led || !mode) {
            con_out(channel_of(arg), "Invalid led name or state (%s, %s).\n", arg->argv[2], arg->argv[3]);
            return -5;
        }
        const bool ok = ledSet(led->value, mode->value) != 0;
        con_out(channel_of(arg), "Led %s set to mode %s %s.\n", arg->argv[2], arg->argv[3], ok ? "OK" : "ERROR");
        return 1;
    }
    sys_led_usage(arg);
    return -5;
}
