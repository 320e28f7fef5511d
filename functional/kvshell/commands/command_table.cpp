#include "kvshell/commands.h"
#include "kvshell/comtarget.h"

// Registration order is the order of "help" and of completion.
const comtarget_command api2_cmds[] = {
    {"bye", COMTARGET_USER_COMMAND, 0, 0, nullptr, com_bye},
    // The image and hardware command rows (camera_status after "bye";
    // defectpixelcal, exposure and focus after "director"; noise-reduction
    // to white-balance after "log"; hardware after "factoryreset") come
    // from the image command library.
    {"director", COMTARGET_USER_COMMAND, 0, 0, com_director_complete, com_director_command},
    {"log", COMTARGET_USER_COMMAND, 0, 0, com_loglibGeneric_complete, com_loglibGeneric},
    {"factoryreset", COMTARGET_USER_COMMAND, 0, 0, nullptr, com_factoryreset},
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
