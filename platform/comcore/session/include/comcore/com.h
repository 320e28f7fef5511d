// Console sessions: one interactive console each, with three command tables
// (user, system, hidden), copies of its two output channels, input hooks, an
// optional continuation that captures the following input lines, and
// callbacks that run when it closes. Every command line ends with "\nOK\n"
// or "\nERROR\n" while the command-response flag is on.
//
// A session is used by the thread that runs it; other threads write to it
// only through its asynchronous channel. The list of sessions is guarded by
// the "COM mutex".
//
// The threading rule for commands: a command runs on its session's console
// task. A command that changes a service (an object living on the reactor
// thread) posts the change to the reactor thread through RemoteInvoker and
// never touches the service from the console task. A procedural module that
// a command calls directly (a driver, image control's modules) holds its own
// lock, so the console task and the main thread can both call it.
#pragma once

#include <cstdint>

#include "cmdhandler/cmdhandler.h"
#include "comcore/console_output.h"

struct com_session;

typedef int (*com_gets_fn)(void* gets_context, char* buffer, int size);
typedef int (*com_echo_fn)(com_session* session, void* echo_context, int on);

struct com_open_args {
    void* echo_context;
    void* gets_context;
    void* shell_session; // the remote shell's record, returned by com_getSession
    console_output* co;
    console_output* async_co; // usable from any thread
    uintptr_t async_info1;
    uintptr_t async_info2;
    com_gets_fn gets;
    com_echo_fn echo;
};

struct remote_com_call {
    void* arg;
    com_session* session;
    const char* line; // null when the session closes
};

typedef int (*remote_com_fn)(const remote_com_call* call);

// A continuation: `func` receives the following input lines until `quit`
// returns non-zero for one.
struct remote_com {
    void* arg;
    remote_com_fn func;
    remote_com_fn quit;
};

struct com_async_info {
    uintptr_t word1;
    uintptr_t word2;
};

// Command types of com_registerCommand.
#define COM_USER_COMMAND 1
#define COM_HIDDEN_COMMAND 2
#define COM_SYSTEM_COMMAND 3

extern "C" {

// Creates the "COM mutex"; 1 on success. Once at start.
int com_init(void);
void com_finalize(void);
// Taken by later com_open calls. An init result of 0 refuses the session.
void com_setDefaultInit(int (*fn)(com_session* session));
void com_setDefaultExit(void (*fn)(com_session* session));
void com_setDefaultWelcome(void (*fn)(com_session* session));
// Null when out of memory or refused by the init function.
com_session* com_open(const com_open_args* args);
void com_close(com_session* session);

int com_registerCommand(com_session* session, const char* name, const command_def* def, int type);
// 1 for success, 0 for failure.
int com_interpretCommand(com_session* session, const char* line);
char** com_complete(com_session* session, const char* line, int start, int end);
void com_listUserCommands(com_session* session);
void com_listSysCommands(com_session* session);
// Each line of the null-terminated array followed by "\n".
void com_usage(com_session* session, const char* const* lines);
bool com_isHelp(int argc, char** argv);

console_output* com_getco(com_session* session);
console_output* com_getAsyncCo(com_session* session);
com_async_info* com_getAsyncInfo(com_async_info* out, com_session* session);
void* com_getSession(com_session* session);
const cmdhandler* com_getCli(com_session* session);
void com_setCli(com_session* session, const cmdhandler* cli);
void com_setCommandResponse(com_session* session, int on);
int com_setEcho(com_session* session, int on);
int com_gets(com_session* session, char* buffer, int size);
// Process-wide; 0 from the validator rejects a line.
void com_setInputValidator(int (*fn)(const char* line, int length));

// Null ends any continuation.
void com_setRemoteCom(com_session* session, const remote_com* rc);
remote_com_fn com_getRemoteFunction(com_session* session);
remote_com_fn com_getRemoteQuitFunction(com_session* session);
void* com_getRemoteArgument(com_session* session);

// `fn(session, arg)` runs when the session closes; once per function.
void com_atclose(com_session* session, void (*fn)(com_session* session, void* arg), void* arg);
// At most 255 characters to every open session, newest first.
void com_broadcast(const char* format, ...) __attribute__((format(printf, 1, 2)));
void com_minimalWelcome(com_session* session);
}
