// The process-wide instance and the per-context switches.
#include "logging/log.h"

#include <cassert>

#include "kvos/kvos_mutex.h"

namespace {

loglib global;

// The callback pair is read under the instance lock and called outside it,
// because a callback may well log.
void fire_changed(log_ctx* ctx)
{
    KVOS_mutexLock(&ctx->owner->lock);
    void (*cb)(void*) = ctx->changed;
    void* arg = ctx->changed_arg;
    KVOS_mutexUnlock(&ctx->owner->lock);
    if (cb)
        cb(arg);
}

} // namespace

extern "C" {

void Log_globInitOnce(void)
{
    loglib_init(&global, "GlobalLog");
}

void Log_destroy(void)
{
    loglib_destroy(&global);
}

log_ctx* Log_findCtx(const char* name)
{
    return loglib_findCtx(&global, name);
}

log_ctx* Log_getCtx(const char* name)
{
    return loglib_getCtx(&global, name);
}

const char* Log_getCtxName(const log_ctx* ctx)
{
    return ctx->name;
}

list* Log_getCtxNames(void)
{
    return loglib_getCtxNames(&global);
}

void Log_listAll(console_output* co)
{
    loglib_listAll(&global, co);
}

int Log_addCo(console_output* co)
{
    return loglib_add_console_output(&global, co);
}

void Log_removeCo(console_output* co)
{
    loglib_remove_console_output(&global, co);
}

void Log_enableDebugLevelAll(const char* prefix, int level, console_output* co)
{
    loglib_enableDebugLevelAll(&global, prefix, level, co);
}

void Log_enableInfoAll(const char* prefix, bool on, console_output* co)
{
    loglib_enableInfoAll(&global, prefix, on, co);
}

bool Log_infoEnabled(const log_ctx* ctx)
{
    return ctx && ctx->info_enabled.load(std::memory_order_relaxed);
}

void Log_enableInfo(log_ctx* ctx, bool on)
{
    if (!ctx)
        return;
    ctx->info_enabled = on;
    fire_changed(ctx);
}

int Log_getDebugLevel(const log_ctx* ctx)
{
    assert(ctx != NULL);
    return ctx->debug_level.load(std::memory_order_relaxed);
}

bool Log_isDebugEnabled(const log_ctx* ctx, int level)
{
    return ctx && level <= ctx->debug_level.load(std::memory_order_relaxed);
}

void Log_enableDebugLevel(log_ctx* ctx, int level)
{
    if (!ctx)
        return;
    ctx->debug_level = level;
    fire_changed(ctx);
}

void Log_setChangedCallback(log_ctx* ctx, void (*cb)(void*), void* arg)
{
    if (!ctx)
        return;
    KVOS_mutexLock(&ctx->owner->lock);
    ctx->changed = cb;
    ctx->changed_arg = arg;
    KVOS_mutexUnlock(&ctx->owner->lock);
}

} // extern "C"
