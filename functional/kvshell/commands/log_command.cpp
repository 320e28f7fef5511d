#include <strings.h>

#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "comcore/com.h"
#include "comcore/console_number.h"
#include "comcore/console_output.h"
#include "kvshell/commands.h"
#include "kvshell/comtarget.h"
#include "libkvc/llist.h"
#include "logging/log.h"

namespace {

constexpr size_t max_written_line = 500;
constexpr size_t max_prefix = 48;

const char* const usage_lines[] = {
    "usage:",
    "  log ctx <CTX|*> debug <N>     - Set debug level N (0..9) for one or more",
    "                                  contexts (space separated list or * (all)).",
    "                                  Contexts may be wildcarded at end, eg. 'Test*'",
    "  log ctx <CTX|*> info <on/off> - Set info log on/off for one or more contexts",
    "  log list                      - Lists registered contexts",
    "  log output <on|off>           - Output log to this console",
    "  log write <CTX> <msg>         - Write msg to the context log",
    nullptr,
};

void remove_output(com_session* session, void*)
{
    Log_removeCo(com_getAsyncCo(session));
}

int output(com_session* session, const char* value)
{
    console_output* channel = com_getAsyncCo(session);
    if (strcmp(value, "on") == 0) {
        if (Log_addCo(channel))
            com_atclose(session, remove_output, nullptr);
        return COM_RESULT_OK;
    }
    if (strcmp(value, "off") == 0) {
        Log_removeCo(channel);
        return COM_RESULT_OK;
    }
    return COM_RESULT_BAD_ARGUMENTS;
}

int write_line(console_output* co, int argc, char** argv)
{
    log_ctx* context = Log_findCtx(argv[2]);
    if (!context) {
        con_puts(co, "Unknown log context.\n");
        return COM_RESULT_BAD_ARGUMENTS;
    }
    std::string text;
    for (int i = 3; i < argc; ++i) {
        const size_t length = strlen(argv[i]) + 1;
        if (text.size() + length >= max_written_line)
            continue;
        text.append(argv[i]).append(" ");
    }
    Log_info(context, "%s", text.c_str());
    return COM_RESULT_OK;
}

int set_contexts(console_output* co, int argc, char** argv)
{
    const bool debug = strcmp(argv[argc - 2], "debug") == 0;
    const char* value = argv[argc - 1];
    int level = 0;
    if (debug) {
        const std::optional<long> parsed = console::parse_integer(value, INT_MIN, INT_MAX);
        level = static_cast<int>(parsed.value_or(0));
        if (!parsed || level < 0 || level > 9) {
            con_out(co, "Invalid debug level %d\n", level);
            return COM_RESULT_BAD_ARGUMENTS;
        }
    }
    const bool on = strcmp(value, "off") != 0 && strcmp(value, "0") != 0;
    for (int i = 2; i < argc - 2; ++i) {
        const char* name = argv[i];
        const size_t length = strlen(name);
        if (length == 0) {
            con_puts(co, "Log context name was empty.\n");
            return COM_RESULT_BAD_ARGUMENTS;
        }
        if (name[length - 1] == '*') {
            const std::string prefix(name, std::min(length - 1, max_prefix));
            if (debug)
                Log_enableDebugLevelAll(prefix.c_str(), level, co);
            else
                Log_enableInfoAll(prefix.c_str(), on, co);
            continue;
        }
        log_ctx* context = Log_findCtx(name);
        if (!context) {
            context = Log_getCtx(name);
            if (!context) {
                con_out(co, "Could not find/create context '%s'\n", name);
                continue;
            }
            con_out(co, "Created context '%s'\n", name);
        }
        if (debug)
            Log_enableDebugLevel(context, level);
        else
            Log_enableInfo(context, on);
    }
    return COM_RESULT_OK;
}

char** candidates(const std::vector<std::string>& words)
{
    auto* result = static_cast<char**>(calloc(words.size() + 1, sizeof(char*)));
    if (!result)
        return nullptr;
    for (size_t i = 0; i < words.size(); ++i)
        result[i] = strdup(words[i].c_str());
    return result;
}

bool starts_with_nocase(const char* text, const std::string& prefix)
{
    return strncasecmp(text, prefix.c_str(), prefix.size()) == 0;
}

} // namespace

extern "C" {

int com_loglibGeneric(const command_arg* arg)
{
    com_session* session = comtarget_session(arg);
    console_output* co = com_getco(session);
    const int argc = arg->argc;
    char** argv = arg->argv;
    if (com_isHelp(argc, argv)) {
        com_usage(session, usage_lines);
        return COM_RESULT_USAGE;
    }
    int result = COM_RESULT_BAD_ARGUMENTS;
    if (argc == 2 && strcmp(argv[1], "list") == 0) {
        Log_listAll(co);
        result = COM_RESULT_OK;
    } else if (argc == 3 && strcmp(argv[1], "output") == 0) {
        result = output(session, argv[2]);
    } else if (argc >= 3 && strcmp(argv[1], "write") == 0) {
        // Its own answer, the unknown context, needs no usage text.
        return write_line(co, argc, argv);
    } else if (argc >= 5 && strcmp(argv[1], "ctx") == 0 &&
               (strcmp(argv[argc - 2], "debug") == 0 || strcmp(argv[argc - 2], "info") == 0)) {
        return set_contexts(co, argc, argv);
    }
    if (result == COM_RESULT_BAD_ARGUMENTS)
        com_usage(session, usage_lines);
    return result;
}

char** com_loglibGeneric_complete(const cmdhandler*, const char* line, int start, int end)
{
    assert(line != NULL);
    assert(end >= start);
    const std::string before(line, static_cast<size_t>(start));
    const std::string word(line + start, static_cast<size_t>(end - start));
    if (starts_with_nocase(line, "log ctx ") || before == "log write ") {
        std::vector<std::string> names;
        list* all = Log_getCtxNames();
        if (!all)
            return nullptr;
        for (list_iterator it = list_first(all); !list_end(it); it = list_next(it)) {
            const auto* name = static_cast<const char*>(list_get(it));
            if (starts_with_nocase(name, word))
                names.emplace_back(name);
        }
        list_free(all, free);
        return names.empty() ? nullptr : candidates(names);
    }
    std::vector<std::string> options;
    if (before == "log output ")
        options = {"on", "off"};
    else if (before == "log ")
        options = {"ctx", "list", "output", "write"};
    std::vector<std::string> matching;
    for (const std::string& o : options)
        if (o.compare(0, word.size(), word) == 0)
            matching.push_back(o);
    return matching.empty() ? nullptr : candidates(matching);
}

} // extern "C"
