// Line formatting and fan-out to the console subscribers and the event log.
#include <cstdio>
#include <string>

#include "comcore/console_output.h"
#include "eventlog/eventlog.h"
#include "eventlog/peer_lines.h"
#include "eventlog/vformat.h"
#include "libkvc/llist.h"
#include "logging/log.h"

namespace {

const char* const logLvlPrefix[] = {"ERROR", "W", "I"};

struct owner_lock {
    explicit owner_lock(log_ctx* ctx) : instance(ctx->owner) { KVOS_mutexLock(&instance->lock); }
    ~owner_lock() { KVOS_mutexUnlock(&instance->lock); }
    loglib* instance;
};

// Every console subscriber gets the line, and the event log too when
// `logged`: a subscriber asked to watch the module, while what the log keeps
// of a peer's calls is limited.
void fan_out(log_ctx* ctx, bool logged, const char* fmt, va_list args)
{
    owner_lock lock(ctx);
    for (list_iterator it = list_first(ctx->owner->console_outputs); !list_end(it); it = list_next(it)) {
        auto* co = static_cast<console_output*>(list_get(it));
        va_list copy;
        va_copy(copy, args);
        con_vout(co, fmt, copy);
        va_end(copy);
        con_puts(co, "\n");
    }
    if (!logged)
        return;
    va_list copy;
    va_copy(copy, args);
    veventlog(fmt, copy);
    va_end(copy);
}

void write_line(log_ctx* ctx, bool logged, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void write_line(log_ctx* ctx, bool logged, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    fan_out(ctx, logged, fmt, args);
    va_end(args);
}

// Whether a module's line is written: lines a peer's call causes are limited
// by the module and the format they were written with.
bool admitted(const log_ctx* ctx, const char* fmt, const std::string& message)
{
    if (!evlog::limitingLines())
        return true;
    std::string key = ctx->name;
    key += '\x1f';
    key += fmt;
    const std::string prefix = std::string(ctx->name) + ": ";
    return evlog::admitLine(key, prefix + message, prefix.size());
}

void marked_line(log_ctx* ctx, int level, const char* fmt, va_list args)
{
    // Info and debug lines of a context that could not be made are dropped;
    // error and warning lines are no different.
    if (!ctx)
        return;
    // The caller's message is formatted on its own, so that nothing in it (a
    // '%' in a context name typed at the console, a long text) can turn into
    // a conversion of the line format.
    std::string message = evlog::vformat(fmt, args);
    const bool logged = admitted(ctx, fmt, message);
    evlog::AdmittedLine line;
    write_line(ctx, logged, "%s %s: %s\n", ctx->name, logLvlPrefix[level], message.c_str());
}

} // namespace

extern "C" {

void loglib_output_vmessage(log_ctx* ctx, int level, const char* fmt, va_list args)
{
    (void)level; // every line reaches the event log at its one priority
    fan_out(ctx, true, fmt, args);
}

void loglib_output_message(log_ctx* ctx, int level, const char* text, int length)
{
    loglib_output_message_logged(ctx, level, text, length, true);
}

void loglib_output_message_logged(log_ctx* ctx, int level, const char* text, int length, bool logged)
{
    (void)level;
    owner_lock lock(ctx);
    for (list_iterator it = list_first(ctx->owner->console_outputs); !list_end(it); it = list_next(it)) {
        auto* co = static_cast<console_output*>(list_get(it));
        con_write(co, text, static_cast<unsigned>(length));
        con_puts(co, "\n");
    }
    if (logged)
        eventlogwrite(text, length);
}

void Log_verror(log_ctx* ctx, const char* fmt, va_list args)
{
    marked_line(ctx, LOG_LEVEL_ERROR, fmt, args);
}

void Log_vwarning(log_ctx* ctx, const char* fmt, va_list args)
{
    marked_line(ctx, LOG_LEVEL_WARNING, fmt, args);
}

void Log_vinfo(log_ctx* ctx, const char* fmt, va_list args)
{
    if (Log_infoEnabled(ctx))
        marked_line(ctx, LOG_LEVEL_INFO, fmt, args);
}

void Log_vdebug(log_ctx* ctx, int level, const char* fmt, va_list args)
{
    if (!Log_isDebugEnabled(ctx, level))
        return;
    std::string message = evlog::vformat(fmt, args);
    const bool logged = admitted(ctx, fmt, message);
    evlog::AdmittedLine line;
    write_line(ctx, logged, "%s[%d]: %s\n", ctx->name, level, message.c_str());
}

void Log_error(log_ctx* ctx, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    Log_verror(ctx, fmt, args);
    va_end(args);
}

void Log_warning(log_ctx* ctx, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    Log_vwarning(ctx, fmt, args);
    va_end(args);
}

void Log_info(log_ctx* ctx, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    Log_vinfo(ctx, fmt, args);
    va_end(args);
}

void Log_debug(log_ctx* ctx, int level, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    Log_vdebug(ctx, level, fmt, args);
    va_end(args);
}

} // extern "C"
