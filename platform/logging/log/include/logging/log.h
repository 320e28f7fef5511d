// The log library: one named log context per module (a debug level and an
// info switch), and lines prefixed with the module name and a level marker
// that go to the event log and to every subscribed console channel.
//
// Context names are compared without regard to case and hold at most 79
// characters. The enabled tests read atomics and take no lock; output is
// serialised by the instance lock, which is not recursive, so a console
// channel's write function must not log.
#pragma once

#include <atomic>
#include <cstdarg>

#include "kvos/kvos_mutex.h"

struct console_output;
struct list;
struct loglib;

#define LOG_CTX_NAME_SIZE 80

// Output levels.
#define LOG_LEVEL_ERROR 0
#define LOG_LEVEL_WARNING 1
#define LOG_LEVEL_INFO 2
#define LOG_LEVEL_DEBUG 3

struct log_ctx {
    std::atomic<int> debug_level;   // debug lines of level <= this are written
    std::atomic<bool> info_enabled; // info lines are written while set
    char name[LOG_CTX_NAME_SIZE];
    void (*changed)(void*); // after a single-context change; may be null
    void* changed_arg;
    loglib* owner;
};

struct loglib {
    list* contexts;
    KVOS_mutex lock; // named after the instance with "Lock" appended
    list* console_outputs;
};

extern "C" {

// The process-wide instance "GlobalLog".
void Log_globInitOnce(void);
void Log_destroy(void);
// Null also before Log_globInitOnce and after Log_destroy.
log_ctx* Log_findCtx(const char* name);
// Creates the context when missing; never null. A name of 80 characters or
// more stands for its first 79.
log_ctx* Log_getCtx(const char* name);
const char* Log_getCtxName(const log_ctx* ctx);
// A new list of strdup'ed names; free with list_free(names, free). Null
// when out of memory.
list* Log_getCtxNames(void);
void Log_listAll(console_output* co);
// 1 when added, 0 when already subscribed.
int Log_addCo(console_output* co);
void Log_removeCo(console_output* co);
// Every context whose name begins with `prefix` (any case; "" matches all);
// one line per change to `co`; change callbacks are not called.
void Log_enableDebugLevelAll(const char* prefix, int level, console_output* co);
void Log_enableInfoAll(const char* prefix, bool on, console_output* co);

void Log_error(log_ctx* ctx, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void Log_verror(log_ctx* ctx, const char* fmt, va_list args) __attribute__((format(printf, 2, 0)));
void Log_warning(log_ctx* ctx, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void Log_vwarning(log_ctx* ctx, const char* fmt, va_list args) __attribute__((format(printf, 2, 0)));
void Log_info(log_ctx* ctx, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void Log_vinfo(log_ctx* ctx, const char* fmt, va_list args) __attribute__((format(printf, 2, 0)));
void Log_debug(log_ctx* ctx, int level, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void Log_vdebug(log_ctx* ctx, int level, const char* fmt, va_list args) __attribute__((format(printf, 3, 0)));

bool Log_infoEnabled(const log_ctx* ctx);
void Log_enableInfo(log_ctx* ctx, bool on);
int Log_getDebugLevel(const log_ctx* ctx);
bool Log_isDebugEnabled(const log_ctx* ctx, int level);
void Log_enableDebugLevel(log_ctx* ctx, int level);
// One callback per context; the last one set wins; null clears.
void Log_setChangedCallback(log_ctx* ctx, void (*cb)(void*), void* arg);

// Instance calls behind the process-wide ones.
void loglib_init(loglib* instance, const char* name);
void loglib_destroy(loglib* instance);
log_ctx* loglib_findCtx(loglib* instance, const char* name);
log_ctx* loglib_getCtx(loglib* instance, const char* name);
void loglib_listAll(loglib* instance, console_output* co);
list* loglib_getCtxNames(loglib* instance);
void loglib_enableDebugLevelAll(loglib* instance, const char* prefix, int level, console_output* co);
void loglib_enableInfoAll(loglib* instance, const char* prefix, bool on, console_output* co);
int loglib_add_console_output(loglib* instance, console_output* co);
void loglib_remove_console_output(loglib* instance, console_output* co);
// A printf-style line.
void loglib_output_vmessage(log_ctx* ctx, int level, const char* fmt, va_list args)
    __attribute__((format(printf, 3, 0)));
// An already formatted line of `length` bytes without a trailing newline.
void loglib_output_message(log_ctx* ctx, int level, const char* text, int length);
// The same, to the console subscribers only unless `logged`.
void loglib_output_message_logged(log_ctx* ctx, int level, const char* text, int length, bool logged);
}
