#include "kvshell/commands.h"
#include "kvshell/comtarget.h"
#include "kvshell/image_commands.h"

// Registration order is the order of "help" and of completion.
const comtarget_command api2_cmds[] = {
    {"bye", COMTARGET_USER_COMMAND, 0, 0, nullptr, com_bye},
    {"camera_status", COMTARGET_USER_COMMAND, 0, 0, nullptr, com_camera_status},
    {"director", COMTARGET_USER_COMMAND, 0, 0, com_director_complete, com_director_command},
    {"defectpixelcal", COMTARGET_USER_COMMAND, 0, 0, nullptr, com_defpix},
    {"exposure", COMTARGET_USER_COMMAND, 0, 0, nullptr, com_exposure},
    {"focus", COMTARGET_USER_COMMAND, 0, 0, nullptr, com_focus},
    {"log", COMTARGET_USER_COMMAND, 0, 0, com_loglibGeneric_complete, com_loglibGeneric},
    {"noise-reduction", COMTARGET_USER_COMMAND, 0, 0, nullptr, com_nr_command},
    {"ramp", COMTARGET_USER_COMMAND, 0, 0, nullptr, com_ramp},
    {"statusbar", COMTARGET_USER_COMMAND, 0, 0, nullptr, com_statusbar},
    {"sys-led", COMTARGET_SYSTEM_COMMAND, 0, 0, nullptr, com_sysLed},
    {"video-format", COMTARGET_USER_COMMAND, 0, 0, nullptr, com_videoformat},
    {"video-lfd", COMTARGET_USER_COMMAND, 0, 0, nullptr, com_lfd_command},
    {"white-balance", COMTARGET_USER_COMMAND, 0, 0, nullptr, com_white_balance},
    {"factoryreset", COMTARGET_USER_COMMAND, 0, 0, nullptr, com_factoryreset},
    {"hardware", COMTARGET_USER_COMMAND, 0, 0, nullptr, com_hardware},
    {"network", COMTARGET_USER_COMMAND, 0, 0, nullptr, com_network},
    {"poweroff", COMTARGET_USER_COMMAND, 0, 0, nullptr, com_poweroff},
    {"proddata", COMTARGET_USER_COMMAND, 0, 0, nullptr, com_proddata},
    {"reboot", COMTARGET_USER_COMMAND, 0, 0, nullptr, com_reboot},
    {"selectsw", COMTARGET_USER_COMMAND, 0, 0, nullptr, com_selectsw},
    {"showlog", COMTARGET_USER_COMMAND, 0, 0, nullptr, com_showlog},
    {"software", COMTARGET_USER_COMMAND, 0, 0, nullptr, com_software},
    {"swupgrade", COMTARGET_USER_COMMAND, 0, 0, nullptr, com_swupgrade},
    {"crw", COMTARGET_USER_COMMAND, 0, 0, nullptr, com_crw},
    {"passwd", COMTARGET_USER_COMMAND, 0, 0, nullptr, com_passwd},
};
const int api2_cmds_count = sizeof api2_cmds / sizeof api2_cmds[0];
