// The camera's console command set: the command table every console session
// gets, its registration, the help listing and welcome text, the "director"
// command that forwards to the application's director shell, and the
// helpers several commands share.
#pragma once

#include <functional>

#include "cmdhandler/cmdhandler.h"

struct com_session;
struct console_output;

// Command results.
#define COM_RESULT_OK 1
#define COM_RESULT_USAGE 2
#define COM_RESULT_FAILED (-1)
#define COM_RESULT_NOT_AUTHORIZED (-2)
#define COM_RESULT_BAD_ARGUMENTS (-5)
#define COM_RESULT_BAD_SUBCOMMAND (-8)

// Command types (as the console core's).
#define COMTARGET_USER_COMMAND 1
#define COMTARGET_HIDDEN_COMMAND 2
#define COMTARGET_SYSTEM_COMMAND 3

typedef char** (*comtarget_complete_fn)(const cmdhandler* cli, const char* line, int start, int end);
typedef int (*comtarget_command_fn)(const command_arg* arg);
// Whether a command line (argv[0] the command word) only shows state: help,
// ending the session, listings and read-outs that change nothing.
typedef bool (*comtarget_shows_fn)(int argc, char* const* argv);

struct comtarget_command {
    const char* name;
    int type;
    int reserved1;
    int reserved2;
    comtarget_complete_fn complete;
    comtarget_command_fn func;
    // Asked before the command runs for a session that has not proved the
    // console password that is set: only the lines it lets through run,
    // every other is refused with "You are not authorized to run this
    // command\n". Null: every form of the command may change the camera.
    comtarget_shows_fn shows;
};

extern const comtarget_command api2_cmds[];
extern const int api2_cmds_count;

// What the "director" command forwards to.
using com_director_complete_fn = std::function<char**(const cmdhandler*, const char*, int, int)>;
using com_director_command_fn = std::function<int(const command_arg*)>;

// The product name of the welcome text; the application provides it.
const char* productTxtBasicGet();

extern "C" {

// Once at start, after com_init.
void comtarget_init(void);
void comtarget_finalize(void);
void comtarget_commoninit(int (*init_hook)(com_session*), void (*exit_hook)(com_session*),
                          void (*welcome)(com_session*), const comtarget_command* table, int count);
// The session init and exit installed in the console core.
int comtarget_session_init(com_session* session);
void comtarget_exit(com_session* session);
void com_prodtest_welcome(com_session* session);

int com_displayHelp(const command_arg* arg);
int com_bye(const command_arg* arg);
char** com_director_complete(const cmdhandler* cli, const char* line, int start, int end);
int com_director_command(const command_arg* arg);
void com_director_deinit(void);

// Prints the question and reads one line; 1 when it equals `answer`.
int confirm(com_session* session, console_output* channel, const char* question, const char* answer);
// run_command; 1 on success, else "Failed to execute %s!\n" (when a channel
// is given) and -1.
int execute(console_output* channel, const char* line);
// Runs the program of the line's first word (through PATH) with the words
// as its arguments, without a shell, and waits; 1 when it exited with
// status 0. Lines with shell metacharacters or more than 15 words are
// refused without running anything (0).
int run_command(const char* line);

// The console session behind a command's argument record.
com_session* comtarget_session(const command_arg* arg);
// 1 when the command's session may act with the `required` role mask;
// otherwise prints "You are not authorized to run this command\n" and
// gives 0.
int comtarget_authorized(const command_arg* arg, unsigned required);
}

// Installs the director shell's functions (destroying the ones held).
void com_director_init(com_director_complete_fn complete, com_director_command_fn command);
