#include "kvshell/comtarget.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

#include "comcore/com.h"
#include "comcore/console_output.h"
#include "eventlog/eventlog.h"
#include "kvshell/commands.h"
#include "kvshell/session.h"
#include "software-version/swinfo.h"

namespace {

int (*init_hook)(com_session*);
void (*exit_hook)(com_session*);
const comtarget_command* command_table;
int command_count;

// The director shell installs and removes its functions on the application
// thread while console tasks call them; a caller keeps its own reference
// for the length of the call.
std::mutex director_lock;
std::shared_ptr<const com_director_complete_fn> gComplete;
std::shared_ptr<const com_director_command_fn> gCommand;

void welcome(com_session* session)
{
    com_prodtest_welcome(session);
}

// A session that has not proved the console password may run only the
// lines its command's row says only show state.
bool may_run(const comtarget_command& row, const command_arg* arg)
{
    com_session* session = comtarget_session(arg);
    const auto* shell = static_cast<const kvshell_session*>(com_getSession(session));
    if (session_may_change(shell) || (row.shows && row.shows(arg->argc, arg->argv)))
        return true;
    con_puts(com_getco(session), "You are not authorized to run this command\n");
    return false;
}

// Each row is registered through a gate of its own that knows the row by its
// place: the console core hands a command only the argument it was
// registered with, and for the commands that must stay the session.
constexpr int max_rows = 64;

template <int Row>
int gated(const command_arg* arg)
{
    const comtarget_command& row = command_table[Row];
    return may_run(row, arg) ? row.func(arg) : COM_RESULT_NOT_AUTHORIZED;
}

template <int... Rows>
constexpr std::array<comtarget_command_fn, sizeof...(Rows)> make_gates(std::integer_sequence<int, Rows...>)
{
    return {gated<Rows>...};
}

constexpr auto gates = make_gates(std::make_integer_sequence<int, max_rows>{});

} // namespace

void com_director_init(com_director_complete_fn complete, com_director_command_fn command)
{
    auto new_complete = complete ? std::make_shared<const com_director_complete_fn>(std::move(complete)) : nullptr;
    auto new_command = command ? std::make_shared<const com_director_command_fn>(std::move(command)) : nullptr;
    std::lock_guard lock(director_lock);
    gComplete = std::move(new_complete);
    gCommand = std::move(new_command);
}

extern "C" {

void comtarget_init(void)
{
    com_proddata_init(proddata_keys, proddata_key_count);
    com_showlog_init("/var/log", "/config/logs");
    comtarget_commoninit(nullptr, nullptr, welcome, api2_cmds, api2_cmds_count);
}

void comtarget_finalize(void) {}

void comtarget_commoninit(int (*init)(com_session*), void (*exit)(com_session*), void (*welcome_fn)(com_session*),
                          const comtarget_command* table, int count)
{
    // A row without a gate would run unchecked.
    if (count > max_rows)
        eventlog_die("comtarget: %d commands, gates for %d\n", count, max_rows);
    init_hook = init;
    exit_hook = exit;
    command_table = table;
    command_count = count;
    com_setDefaultInit(comtarget_session_init);
    com_setDefaultExit(comtarget_exit);
    com_setDefaultWelcome(welcome_fn);
}

int comtarget_session_init(com_session* session)
{
    const command_def help{com_displayHelp, nullptr, nullptr, session, 0};
    com_registerCommand(session, "help", &help, COMTARGET_USER_COMMAND);
    com_registerCommand(session, "?", &help, COMTARGET_HIDDEN_COMMAND);
    for (int i = 0; i < command_count; ++i) {
        const comtarget_command& row = command_table[i];
        const command_def def{gates[static_cast<size_t>(i)], nullptr, row.complete, session, 0};
        com_registerCommand(session, row.name, &def, row.type);
    }
    return init_hook ? init_hook(session) : 1;
}

void comtarget_exit(com_session* session)
{
    if (exit_hook)
        exit_hook(session);
}

void com_prodtest_welcome(com_session* session)
{
    swinfo_version_data version{};
    swinfo_get_version_data(&version);
    char release[128];
    snprintf(release, sizeof release, "%s%d.%d.%d %s %s", version.letters, version.major, version.minor,
             version.maintenance, version.build, version.commit);
    char date[128];
    const char* user = swinfo_get_username();
    if (user && *user)
        snprintf(date, sizeof date, "%s, %s", swinfo_get_date(), user);
    else
        snprintf(date, sizeof date, "%s", swinfo_get_date());
    con_out(com_getco(session), "%s\nRelease %s\nSW Release Date: %s\nType 'help' or '?' for help.\n",
            productTxtBasicGet(), release, date);
}

int com_displayHelp(const command_arg* arg)
{
    com_session* session = comtarget_session(arg);
    con_puts(com_getco(session), "         - User Commands -\n\n");
    com_listUserCommands(session);
    return COM_RESULT_OK;
}

int com_bye(const command_arg*)
{
    return COM_RESULT_OK;
}

char** com_director_complete(const cmdhandler* cli, const char* line, int start, int end)
{
    std::shared_ptr<const com_director_complete_fn> complete;
    {
        std::lock_guard lock(director_lock);
        complete = gComplete;
    }
    return complete ? (*complete)(cli, line, start, end) : nullptr;
}

int com_director_command(const command_arg* arg)
{
    std::shared_ptr<const com_director_command_fn> command;
    {
        std::lock_guard lock(director_lock);
        command = gCommand;
    }
    return command ? (*command)(arg) : COM_RESULT_FAILED;
}

void com_director_deinit(void)
{
    std::lock_guard lock(director_lock);
    gComplete.reset();
    gCommand.reset();
}

int confirm(com_session* session, console_output* channel, const char* question, const char* answer)
{
    con_puts(channel, question);
    const size_t size = strlen(answer) + 2;
    auto line = std::make_unique<char[]>(size);
    if (com_gets(session, line.get(), static_cast<int>(size)) < 0)
        return 0;
    return strcmp(line.get(), answer) == 0 ? 1 : 0;
}

int execute(console_output* channel, const char* line)
{
    if (run_command(line) == 1)
        return COM_RESULT_OK;
    if (channel)
        con_out(channel, "Failed to execute %s!\n", line);
    return COM_RESULT_FAILED;
}

com_session* comtarget_session(const command_arg* arg)
{
    return static_cast<com_session*>(arg->arg);
}

int comtarget_authorized(const command_arg* arg, unsigned required)
{
    com_session* session = comtarget_session(arg);
    const auto* shell = session ? static_cast<const kvshell_session*>(com_getSession(session)) : nullptr;
    if (session_is_authorized(shell, required))
        return 1;
    con_puts(com_getco(session), "You are not authorized to run this command\n");
    return 0;
}

} // extern "C"
