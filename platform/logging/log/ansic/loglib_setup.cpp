// The log instance: its contexts, its lock and its console subscribers.
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>

#include "comcore/console_output.h"
#include "libkvc/llist.h"
#include "logging/log.h"

namespace {

struct instance_lock {
    explicit instance_lock(loglib* instance) : instance(instance) { KVOS_mutexLock(&instance->lock); }
    ~instance_lock() { KVOS_mutexUnlock(&instance->lock); }
    loglib* instance;
};

// Compares over the shorter name only, so a name that is a prefix of
// another compares equal to it and keeps its place.
int compare_names(const void* left, const void* right)
{
    const char* a = static_cast<const log_ctx*>(left)->name;
    const char* b = static_cast<const log_ctx*>(right)->name;
    size_t n = strlen(a) < strlen(b) ? strlen(a) : strlen(b);
    return strncasecmp(a, b, n);
}

int same_name(const void* key, const void* item)
{
    return strcasecmp(static_cast<const char*>(key), static_cast<const log_ctx*>(item)->name);
}

bool has_prefix(const log_ctx* ctx, const char* prefix)
{
    return strncasecmp(ctx->name, prefix, strlen(prefix)) == 0;
}

log_ctx* find_locked(loglib* instance, const char* name)
{
    list_node* node = list_find(instance->contexts, name, same_name);
    return node ? static_cast<log_ctx*>(node->data) : nullptr;
}

void free_ctx(void* item)
{
    static_cast<log_ctx*>(item)->~log_ctx();
    free(item);
}

// Applies `change` to every context whose name begins with `prefix`, in
// name order, and reports each to `co`.
template <typename Change>
void change_all(loglib* instance, const char* prefix, Change change)
{
    instance_lock lock(instance);
    list_sort(instance->contexts, compare_names);
    for (list_iterator it = list_first(instance->contexts); !list_end(it); it = list_next(it)) {
        auto* ctx = static_cast<log_ctx*>(list_get(it));
        if (has_prefix(ctx, prefix))
            change(ctx);
    }
}

} // namespace

extern "C" {

// Module names come from the code, so a null one is a programming error.
// The name fits the record: callers cut longer ones.
static log_ctx* loglib_addNewCtx(loglib* instance, const char* name)
{
    assert(name != NULL);
    void* memory = calloc(1, sizeof(log_ctx));
    if (!memory)
        abort();
    auto* ctx = new (memory) log_ctx;
    ctx->debug_level = 0;
    ctx->info_enabled = true;
    strcpy(ctx->name, name);
    ctx->changed = nullptr;
    ctx->changed_arg = nullptr;
    ctx->owner = instance;
    if (!list_add(instance->contexts, ctx))
        abort();
    return ctx;
}

void loglib_init(loglib* instance, const char* name)
{
    char lock_name[64];
    snprintf(lock_name, sizeof lock_name, "%sLock", name);
    instance->console_outputs = list_new(nullptr, nullptr);
    KVOS_mutexCreate(&instance->lock, lock_name);
    instance->contexts = list_new(nullptr, nullptr);
    if (!instance->console_outputs || !instance->contexts)
        abort();
}

void loglib_destroy(loglib* instance)
{
    list_free(instance->contexts, free_ctx);
    instance->contexts = nullptr;
    KVOS_mutexDelete(&instance->lock);
    list_free(instance->console_outputs, nullptr);
    instance->console_outputs = nullptr;
}

log_ctx* loglib_findCtx(loglib* instance, const char* name)
{
    // Not set up yet, or already destroyed.
    if (!name || !instance->contexts)
        return nullptr;
    instance_lock lock(instance);
    return find_locked(instance, name);
}

log_ctx* loglib_getCtx(loglib* instance, const char* name)
{
    instance_lock lock(instance);
    if (!name)
        return loglib_addNewCtx(instance, name);
    // Contexts hold at most 79 characters: a longer name shares the context
    // of its first 79, so that no caller is left without one.
    char cut[LOG_CTX_NAME_SIZE];
    snprintf(cut, sizeof cut, "%s", name);
    if (log_ctx* ctx = find_locked(instance, cut))
        return ctx;
    return loglib_addNewCtx(instance, cut);
}

list* loglib_getCtxNames(loglib* instance)
{
    instance_lock lock(instance);
    list* names = list_new(nullptr, nullptr);
    if (!names)
        return nullptr;
    for (list_iterator it = list_first(instance->contexts); !list_end(it); it = list_next(it)) {
        char* copy = strdup(static_cast<log_ctx*>(list_get(it))->name);
        if (!copy || !list_add(names, copy)) {
            free(copy);
            list_free(names, free);
            return nullptr;
        }
    }
    return names;
}

void loglib_listAll(loglib* instance, console_output* co)
{
    change_all(instance, "", [co](log_ctx* ctx) {
        int pad = 25 - static_cast<int>(strlen(ctx->name));
        con_out(co, "  '%s'%*s(debug %d%s)\n", ctx->name, pad < 1 ? 1 : pad, "", ctx->debug_level.load(),
                ctx->info_enabled ? "" : ", info disabled");
    });
}

void loglib_enableDebugLevelAll(loglib* instance, const char* prefix, int level, console_output* co)
{
    change_all(instance, prefix, [co, level](log_ctx* ctx) {
        ctx->debug_level = level;
        con_out(co, "  '%s' is now debug=%d\n", ctx->name, level);
    });
}

void loglib_enableInfoAll(loglib* instance, const char* prefix, bool on, console_output* co)
{
    change_all(instance, prefix, [co, on](log_ctx* ctx) {
        ctx->info_enabled = on;
        con_out(co, "  '%s' info %s\n", ctx->name, on ? "enabled" : "disabled");
    });
}

int loglib_add_console_output(loglib* instance, console_output* co)
{
    instance_lock lock(instance);
    if (list_find_data(instance->console_outputs, co))
        return 0;
    return list_add(instance->console_outputs, co) ? 1 : 0;
}

void loglib_remove_console_output(loglib* instance, console_output* co)
{
    instance_lock lock(instance);
    if (list_node* node = list_find_data(instance->console_outputs, co))
        list_remove_node(instance->console_outputs, node);
}

} // extern "C"
