#include "comcore/com.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "eventlog/eventlog.h"
#include "kvos/kvos_mutex.h"
#include "libkvc/llist.h"

struct com_session {
    com_session* next;
    const cmdhandler* cli;
    int (*init)(com_session*);
    void (*exit)(com_session*);
    list* at_close;
    cmdhandler* user_table;
    cmdhandler* system_table;
    cmdhandler* hidden_table;
    void* remote_arg;
    remote_com_fn remote_func;
    remote_com_fn remote_quit;
    void* echo_context;
    com_echo_fn echo;
    void* gets_context;
    com_gets_fn gets;
    console_output co;
    console_output async_co;
    com_async_info async_info;
    unsigned char command_response;
    void* shell_session;
};

namespace {

constexpr int max_listed_names = 256;
constexpr int screen_width = 80;

struct at_close_entry {
    void (*fn)(com_session*, void*);
    void* arg;
};

KVOS_mutex com_mutex;
com_session* sessions;
int (*default_init)(com_session*);
void (*default_exit)(com_session*);
void (*default_welcome)(com_session*);
int (*input_validator)(const char*, int);

struct com_lock {
    com_lock() { KVOS_mutexLock(&com_mutex); }
    ~com_lock() { KVOS_mutexUnlock(&com_mutex); }
};

void unlink_session(com_session* session)
{
    com_lock lock;
    for (com_session** p = &sessions; *p; p = &(*p)->next) {
        if (*p == session) {
            *p = session->next;
            break;
        }
    }
}

// Unlinks, runs the exit function and frees; shared by com_close and a
// session that its init function refused.
void free_session(com_session* session)
{
    unlink_session(session);
    if (session->exit)
        session->exit(session);
    cmdhandler_destroy(session->user_table);
    cmdhandler_destroy(session->system_table);
    cmdhandler_destroy(session->hidden_table);
    list_free(session->at_close, free);
    free(session);
}

void write_text(com_session* session, const char* text)
{
    con_puts(&session->co, text);
}

void list_columns(com_session* session, const cmdhandler* table)
{
    const char* names[max_listed_names];
    int n = cmdhandler_getCommands(table, names, max_listed_names);
    if (n == 0)
        return;
    int longest = 0;
    for (int i = 0; i < n; ++i) {
        int len = static_cast<int>(strlen(names[i]));
        longest = len > longest ? len : longest;
    }
    // A name as wide as the screen still gets a column of its own.
    int columns = screen_width / (longest + 1);
    if (columns < 1)
        columns = 1;
    int field = screen_width / columns;
    for (int i = 0; i < n; ++i)
        con_out(&session->co, "%-*s%s", field, names[i], (i + 1) % columns == 0 ? "\n" : "");
}

void end_continuation(com_session* session)
{
    session->remote_arg = nullptr;
    session->remote_func = nullptr;
    session->remote_quit = nullptr;
}

} // namespace

extern "C" {

int com_init(void)
{
    int result = KVOS_mutexCreate(&com_mutex, "COM mutex");
    if (result != 1)
        eventlog("Failed to create COM mutex\n");
    return result;
}

void com_finalize(void)
{
    KVOS_mutexDelete(&com_mutex);
}

void com_setDefaultInit(int (*fn)(com_session*))
{
    default_init = fn;
}

void com_setDefaultExit(void (*fn)(com_session*))
{
    default_exit = fn;
}

void com_setDefaultWelcome(void (*fn)(com_session*))
{
    default_welcome = fn;
}

com_session* com_open(const com_open_args* args)
{
    assert(args != NULL);
    assert(args->co != NULL);
    auto* session = static_cast<com_session*>(calloc(1, sizeof(com_session)));
    if (!session)
        return nullptr;
    session->at_close = list_new(nullptr, nullptr);
    if (!session->at_close) {
        free(session);
        return nullptr;
    }
    session->user_table = cmdhandler_create();
    session->system_table = cmdhandler_create();
    session->hidden_table = cmdhandler_create();
    session->command_response = 1;
    if (args->co)
        session->co = *args->co;
    if (args->async_co)
        session->async_co = *args->async_co;
    session->shell_session = args->shell_session;
    session->echo_context = args->echo_context;
    session->echo = args->echo;
    session->gets_context = args->gets_context;
    session->gets = args->gets;
    session->async_info = {args->async_info1, args->async_info2};
    session->init = default_init;
    session->exit = default_exit;
    {
        com_lock lock;
        session->next = sessions;
        sessions = session;
    }
    if (session->init && session->init(session) == 0) {
        free_session(session);
        return nullptr;
    }
    if (default_welcome)
        default_welcome(session);
    return session;
}

void com_close(com_session* session)
{
    if (!session)
        return;
    remote_com_fn quit = session->remote_quit;
    for (list_iterator it = list_first(session->at_close); !list_end(it); it = list_next(it)) {
        auto* entry = static_cast<at_close_entry*>(list_get(it));
        entry->fn(session, entry->arg);
    }
    if (quit) {
        remote_com_call call = {session->remote_arg, session, nullptr};
        quit(&call);
    }
    free_session(session);
}

int com_registerCommand(com_session* session, const char* name, const command_def* def, int type)
{
    switch (type) {
    case COM_USER_COMMAND: return cmdhandler_addCommand(session->user_table, name, def);
    case COM_HIDDEN_COMMAND: return cmdhandler_addCommand(session->hidden_table, name, def);
    case COM_SYSTEM_COMMAND: return cmdhandler_addCommand(session->system_table, name, def);
    default: assert(0 && "com_registerCommand: Unknown command type"); return 0;
    }
}

int com_interpretCommand(com_session* session, const char* line)
{
    if (session->remote_func) {
        remote_com_call call = {session->remote_arg, session, line};
        int done = session->remote_quit(&call);
        if (done != 0) {
            end_continuation(session);
            return done;
        }
        return session->remote_func(&call);
    }
    if (line[0] == '\0' || line[0] == '#')
        return 1;
    if (input_validator && input_validator(line, static_cast<int>(strlen(line))) == 0) {
        write_text(session, "Input is not valid utf-8.\nERROR\n");
        return 0;
    }
    int result = CMDHANDLER_NOT_FOUND;
    for (const cmdhandler* table : {session->user_table, session->system_table, session->hidden_table}) {
        result = cmdhandler_interpret(table, line);
        if (result != CMDHANDLER_NOT_FOUND)
            break;
    }
    if (result == CMDHANDLER_NOT_FOUND) {
        write_text(session, "Command not recognized.\n");
        return 0;
    }
    if (session->command_response)
        write_text(session, result >= 0 ? "\nOK\n" : "\nERROR\n");
    return result >= 0 ? 1 : 0;
}

char** com_complete(com_session* session, const char* line, int start, int end)
{
    if (session->remote_func)
        return nullptr;
    for (const cmdhandler* table : {session->user_table, session->hidden_table, session->system_table}) {
        if (char** result = cmdhandler_complete(session->cli, table, line, start, end))
            return result;
    }
    return nullptr;
}

void com_listUserCommands(com_session* session)
{
    list_columns(session, session->user_table);
}

void com_listSysCommands(com_session* session)
{
    list_columns(session, session->system_table);
}

void com_usage(com_session* session, const char* const* lines)
{
    for (; *lines; ++lines)
        con_out(&session->co, "%s\n", *lines);
}

bool com_isHelp(int argc, char** argv)
{
    return argc == 2 && (strcmp(argv[1], "?") == 0 || strcmp(argv[1], "help") == 0);
}

console_output* com_getco(com_session* session)
{
    return &session->co;
}

console_output* com_getAsyncCo(com_session* session)
{
    return &session->async_co;
}

com_async_info* com_getAsyncInfo(com_async_info* out, com_session* session)
{
    *out = session->async_info;
    return out;
}

void* com_getSession(com_session* session)
{
    return session->shell_session;
}

const cmdhandler* com_getCli(com_session* session)
{
    return session->cli;
}

void com_setCli(com_session* session, const cmdhandler* cli)
{
    session->cli = cli;
}

void com_setCommandResponse(com_session* session, int on)
{
    session->command_response = on ? 1 : 0;
}

int com_setEcho(com_session* session, int on)
{
    return session->echo ? session->echo(session, session->echo_context, on) : 0;
}

int com_gets(com_session* session, char* buffer, int size)
{
    return session->gets ? session->gets(session->gets_context, buffer, size) : -1;
}

void com_setInputValidator(int (*fn)(const char*, int))
{
    input_validator = fn;
}

void com_setRemoteCom(com_session* session, const remote_com* rc)
{
    if (!rc) {
        end_continuation(session);
        return;
    }
    if (!rc->func || !rc->quit) {
        write_text(session, "COM: Invalid remote com setup!\n");
        return;
    }
    session->remote_arg = rc->arg;
    session->remote_func = rc->func;
    session->remote_quit = rc->quit;
}

remote_com_fn com_getRemoteFunction(com_session* session)
{
    return session->remote_func;
}

remote_com_fn com_getRemoteQuitFunction(com_session* session)
{
    return session->remote_quit;
}

void* com_getRemoteArgument(com_session* session)
{
    return session->remote_arg;
}

void com_atclose(com_session* session, void (*fn)(com_session*, void*), void* arg)
{
    for (list_iterator it = list_first(session->at_close); !list_end(it); it = list_next(it))
        if (static_cast<at_close_entry*>(list_get(it))->fn == fn)
            return;
    auto* entry = static_cast<at_close_entry*>(malloc(sizeof(at_close_entry)));
    if (!entry)
        abort();
    *entry = {fn, arg};
    if (!list_add(session->at_close, entry))
        abort();
}

void com_broadcast(const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    com_lock lock;
    for (com_session* s = sessions; s; s = s->next)
        con_puts(&s->co, text);
}

void com_minimalWelcome(com_session* session)
{
    write_text(session, "*r Login successful\nOK\n\n");
}

} // extern "C"
