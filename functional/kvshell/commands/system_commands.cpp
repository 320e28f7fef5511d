#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "comcore/com.h"
#include "comcore/console_output.h"
#include "kvpath/replace_file.h"
#include "kvpath/sysroot.h"
#include "kvshell/commands.h"
#include "kvshell/comtarget.h"
#include "kvshell/session.h"
#include "software-version/selectsw.h"
#include "software-version/swinfo.h"

namespace {

constexpr const char* crw_marker = "/config/crw-reporting-disabled";
constexpr const char* image_base = "/mnt/base";
constexpr int max_images = 4;

const char* const selectsw_usage[] = {
    "usage: selectsw [image name]",
    "selectsw without arguments will show the available images.",
    nullptr,
};

console_output* channel_of(const command_arg* arg)
{
    return com_getco(comtarget_session(arg));
}

// Asks, then runs the program; destructive, so only for administrators.
int confirmed_program(const command_arg* arg, const char* question, const char* announcement, const char* program)
{
    if (!comtarget_authorized(arg, KVSHELL_ROLE_ADMIN))
        return COM_RESULT_NOT_AUTHORIZED;
    console_output* co = channel_of(arg);
    if (!confirm(comtarget_session(arg), co, question, "y"))
        return COM_RESULT_OK;
    con_puts(co, announcement);
    return execute(co, program);
}

void passwd_usage(console_output* co, const char* name)
{
    con_out(co,
            "Usage: %s -h <password-hash>\n\nSpecify the password-hash to be used for the 'admin' user.\nAn empty hash "
            "will unset the password (no password required.)\nThe hash should be specified with double-quotes, e.g. "
            "use\n\n     passwd -h \"\"\n\nto specify no password for the 'admin' user. Specifying \"x\" as\nthe hash "
            "will disable login with a password.\n\nNote: The password set will also govern the 'support' user.\n",
            name);
}

void crw_usage(console_output* co, const char* name)
{
    con_out(co,
            "Usage: %s [enable|disable]\n\n  enable   - Normal CRW function operation\n  disable  - CRW function is "
            "disabled\n\nDisabling the CRW function can be useful e.g. when performing\nmargining tests that stresses "
            "the system and may cause some\nfunctions to stop working. E.g. RAM timing/voltage margining\nmay cause "
            "crashes all over the place that are hard to\ninvestigate/classify and pollutes the CRW database.\nThe "
            "setting is persistent until factory reset.\n\n",
            name);
}

} // namespace

extern "C" {

int com_software(const command_arg* arg)
{
    con_out(channel_of(arg), "SW: %s\n\n", swinfo_get_version_text());
    return COM_RESULT_OK;
}

int com_selectsw(const command_arg* arg)
{
    com_session* session = comtarget_session(arg);
    console_output* co = com_getco(session);
    if (com_isHelp(arg->argc, arg->argv)) {
        com_usage(session, selectsw_usage);
        return COM_RESULT_USAGE;
    }
    if (arg->argc > 2) {
        com_usage(session, selectsw_usage);
        return COM_RESULT_BAD_ARGUMENTS;
    }
    if (arg->argc == 2) {
        const auto* shell = static_cast<const kvshell_session*>(com_getSession(session));
        if (!session_is_authorized(shell, KVSHELL_ROLE_ADMIN)) {
            con_puts(co, "You need administrator privileges to run selectsw.\n");
            return COM_RESULT_NOT_AUTHORIZED;
        }
        if (!selectsw_select_image(arg->argv[1]))
            return COM_RESULT_FAILED;
        con_puts(co, "The new image will take effect on the next reboot\n");
        return COM_RESULT_OK;
    }
    selectsw_image images[max_images];
    const int count = selectsw_get_images(image_base, images, max_images);
    if (count < 0)
        return COM_RESULT_FAILED;
    for (int i = 0; i < count; ++i)
        con_out(co, "%-8s - %-48s%s%s\n", images[i].name, images[i].version, images[i].basedir ? " [ACTIVE]" : "",
                images[i].active ? " [SELECTED]" : "");
    return COM_RESULT_OK;
}

int com_reboot(const command_arg* arg)
{
    return confirmed_program(arg, "Really reboot? [y/n] ", "Rebooting.\n", "reboot");
}

int com_poweroff(const command_arg* arg)
{
    return confirmed_program(arg, "Really poweroff? [y/n] ", "Powering down.\n", "poweroff");
}

int com_factoryreset(const command_arg* arg)
{
    return confirmed_program(arg, "Do you wish to perform a factory reset? (y/n) ",
                             "Performing a reset to factory defaults.\n", "factoryreset");
}

int com_passwd(const command_arg* arg)
{
    console_output* co = channel_of(arg);
    if (arg->argc != 3 || strcmp(arg->argv[1], "-h") != 0) {
        passwd_usage(co, arg->argv[0]);
        return COM_RESULT_USAGE;
    }
    if (!comtarget_authorized(arg, KVSHELL_ROLE_ADMIN))
        return COM_RESULT_NOT_AUTHORIZED;
    const char* hash = arg->argv[2];
    if (*hash) {
        // Only the owner may read the hash.
        const std::string line = std::string(hash) + "\n";
        if (kvpath_replace_file(KVSHELL_PASSWORD_FILE, line.data(), line.size(), 0600) != 0) {
            con_out(co, "Failed to write %s file - password not set\n", KVSHELL_PASSWORD_FILE);
            return COM_RESULT_FAILED;
        }
    } else {
        unlink(kvpath::sysroot_path(KVSHELL_PASSWORD_FILE).c_str());
    }
    sync();
    return COM_RESULT_OK;
}

int com_crw(const command_arg* arg)
{
    console_output* co = channel_of(arg);
    const std::string marker = kvpath::sysroot_path(crw_marker);
    if (arg->argc == 2 && strcmp(arg->argv[1], "enable") == 0) {
        if (unlink(marker.c_str()) != 0 && (errno != ENOENT || access(marker.c_str(), F_OK) == 0)) {
            con_puts(co, "Failed to enable CRW reporting\n");
            return COM_RESULT_FAILED;
        }
        sync();
    } else if (arg->argc == 2 && strcmp(arg->argv[1], "disable") == 0) {
        // An empty file renamed into place: nothing planted at the name is
        // followed or waited on.
        if (kvpath_replace_file(crw_marker, "", 0, 0660) != 0) {
            con_puts(co, "Failed to disable CRW reporting\n");
            return COM_RESULT_FAILED;
        }
        sync();
    } else {
        crw_usage(co, arg->argv[0]);
        return COM_RESULT_USAGE;
    }
    con_puts(co, "CRW configuration has changed - a reboot is needed for change to take effect\n");
    return COM_RESULT_OK;
}

} // extern "C"
