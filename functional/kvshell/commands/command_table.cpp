#include <cstring>
#include <initializer_list>

#include "kvshell/commands.h"
#include "kvshell/comtarget.h"
#include "kvshell/image_commands.h"

// Which lines of each command only show state. A session that has not proved
// the console password may run these and nothing else, so each rule names
// the forms that read and lets nothing else through: a sub-command word the
// rule does not know is refused even where the command would only print its
// usage. The words are matched as exactly as the commands match them.
namespace {

bool is(const char* word, const char* expected)
{
    return std::strcmp(word, expected) == 0;
}

bool help_word(const char* word)
{
    return is(word, "?") || is(word, "help");
}

// "<command> ?" or "<command> help".
bool asks_help(int argc, char* const* argv)
{
    return argc == 2 && help_word(argv[1]);
}

// "<command> <sub-command> ?" or "... help".
bool asks_sub_help(int argc, char* const* argv)
{
    return argc == 3 && help_word(argv[2]);
}

bool sub_is_one_of(int argc, char* const* argv, std::initializer_list<const char*> names)
{
    if (argc < 2)
        return false;
    for (const char* name : names)
        if (is(argv[1], name))
            return true;
    return false;
}

bool always(int, char* const*)
{
    return true;
}

bool help_only(int argc, char* const* argv)
{
    return asks_help(argc, argv);
}

// The listing, a sub-command's help, the status, and the configuration
// without a value to set.
bool director_shows(int argc, char* const* argv)
{
    return argc < 2 || asks_help(argc, argv) || asks_sub_help(argc, argv) || sub_is_one_of(argc, argv, {"status"}) ||
           (argc == 2 && is(argv[1], "config"));
}

bool defpix_shows(int argc, char* const* argv)
{
    return argc < 2 || sub_is_one_of(argc, argv, {"settings", "show", "show-sensor", "help"});
}

// A setting sub-command without its value prints the current one; a dump
// writes a file and brenvik only switches.
bool exposure_shows(int argc, char* const* argv)
{
    if (argc < 2 || asks_help(argc, argv) || sub_is_one_of(argc, argv, {"info"}))
        return true;
    if (sub_is_one_of(argc, argv, {"algorithm", "mode", "debug", "manual"}))
        return argc == 2 || asks_sub_help(argc, argv);
    return sub_is_one_of(argc, argv, {"dump", "brenvik"}) && asks_sub_help(argc, argv);
}

// "log output" copies the log to this session only, as showlog shows it.
bool log_shows(int argc, char* const* argv)
{
    return asks_help(argc, argv) || (argc == 2 && is(argv[1], "list")) || (argc == 3 && is(argv[1], "output"));
}

bool nr_shows(int argc, char* const* argv)
{
    return argc < 3 || sub_is_one_of(argc, argv, {"info", "help"});
}

bool videoformat_shows(int argc, char* const* argv)
{
    return argc < 2 || asks_help(argc, argv) || sub_is_one_of(argc, argv, {"get"});
}

bool lfd_shows(int argc, char* const* argv)
{
    return argc == 1 || asks_help(argc, argv);
}

// The sensor-color-matrix sub-command sets a matrix when given two numbers.
bool white_balance_shows(int argc, char* const* argv)
{
    return argc < 2 || asks_help(argc, argv) ||
           (argc == 2 && sub_is_one_of(argc, argv, {"info", "sensor-color-matrix", "grgb"})) ||
           sub_is_one_of(argc, argv, {"banana", "maxlut"});
}

bool proddata_shows(int argc, char* const* argv)
{
    return argc < 2 || asks_help(argc, argv) || sub_is_one_of(argc, argv, {"check", "show"});
}

// Without an image name it lists the images.
bool selectsw_shows(int argc, char* const* argv)
{
    return argc == 1 || asks_help(argc, argv);
}

} // namespace

// Registration order is the order of "help" and of completion. "focus" has
// no line that only shows: every one holds exposure and white balance in
// manual while it runs.
const comtarget_command api2_cmds[] = {
    {"bye", COMTARGET_USER_COMMAND, 0, 0, nullptr, com_bye, always},
    {"camera_status", COMTARGET_USER_COMMAND, 0, 0, nullptr, com_camera_status, always},
    {"director", COMTARGET_USER_COMMAND, 0, 0, com_director_complete, com_director_command, director_shows},
    {"defectpixelcal", COMTARGET_USER_COMMAND, 0, 0, nullptr, com_defpix, defpix_shows},
    {"exposure", COMTARGET_USER_COMMAND, 0, 0, nullptr, com_exposure, exposure_shows},
    {"focus", COMTARGET_USER_COMMAND, 0, 0, nullptr, com_focus, nullptr},
    {"log", COMTARGET_USER_COMMAND, 0, 0, com_loglibGeneric_complete, com_loglibGeneric, log_shows},
    {"noise-reduction", COMTARGET_USER_COMMAND, 0, 0, nullptr, com_nr_command, nr_shows},
    {"ramp", COMTARGET_USER_COMMAND, 0, 0, nullptr, com_ramp, help_only},
    {"statusbar", COMTARGET_USER_COMMAND, 0, 0, nullptr, com_statusbar, nullptr},
    {"sys-led", COMTARGET_SYSTEM_COMMAND, 0, 0, nullptr, com_sysLed, help_only},
    {"video-format", COMTARGET_USER_COMMAND, 0, 0, nullptr, com_videoformat, videoformat_shows},
    {"video-lfd", COMTARGET_USER_COMMAND, 0, 0, nullptr, com_lfd_command, lfd_shows},
    {"white-balance", COMTARGET_USER_COMMAND, 0, 0, nullptr, com_white_balance, white_balance_shows},
    {"factoryreset", COMTARGET_USER_COMMAND, 0, 0, nullptr, com_factoryreset, nullptr},
    {"hardware", COMTARGET_USER_COMMAND, 0, 0, nullptr, com_hardware, always},
    {"network", COMTARGET_USER_COMMAND, 0, 0, nullptr, com_network, always},
    {"poweroff", COMTARGET_USER_COMMAND, 0, 0, nullptr, com_poweroff, nullptr},
    {"proddata", COMTARGET_USER_COMMAND, 0, 0, nullptr, com_proddata, proddata_shows},
    {"reboot", COMTARGET_USER_COMMAND, 0, 0, nullptr, com_reboot, nullptr},
    {"selectsw", COMTARGET_USER_COMMAND, 0, 0, nullptr, com_selectsw, selectsw_shows},
    {"showlog", COMTARGET_USER_COMMAND, 0, 0, nullptr, com_showlog, always},
    {"software", COMTARGET_USER_COMMAND, 0, 0, nullptr, com_software, always},
    {"swupgrade", COMTARGET_USER_COMMAND, 0, 0, nullptr, com_swupgrade, help_only},
    {"crw", COMTARGET_USER_COMMAND, 0, 0, nullptr, com_crw, help_only},
    {"passwd", COMTARGET_USER_COMMAND, 0, 0, nullptr, com_passwd, help_only},
};
const int api2_cmds_count = sizeof api2_cmds / sizeof api2_cmds[0];
