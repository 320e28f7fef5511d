#include "logging/hlog.h"

#include <syslog.h>

#include <atomic>
#include <mutex>

#include "comcore/com.h"
#include "comcore/console_output.h"
#include "eventlog/eventlog.h"
#include "eventlog/peer_lines.h"
#include "eventlog/vformat.h"
#include "kvos/kv_mutex.h"

namespace {

constexpr int info_priority = LOG_LOCAL0 | LOG_INFO;

// Debug lines come from any thread while the enabling session's thread may
// close it; the lock keeps a closing session from being written after its
// at-close callback has cleared the channel. The atomic copy lets the
// disabled case stay one load.
//
// The lines go to the session's asynchronous channel: they are written
// mostly by the event loop, which must never wait for a console peer, and
// only the session's own task may write its socket.
kv::mutex debug_lock("hlog-debug");
std::atomic<console_output*> debug_channel{nullptr};

void set_debug_channel(console_output* co)
{
    std::lock_guard lock(debug_lock);
    debug_channel.store(co);
}

int info_print(console_output*, const char* format, va_list args)
{
    vhlog_info(format, args);
    return 0;
}

int info_puts(console_output*, const char* text)
{
    hlog_info("%s", text);
    return 0;
}

int info_write(console_output*, const char* data, unsigned int length)
{
    hlog_info("%.*s", static_cast<int>(length), data);
    return 0;
}

console_output con_infolog_funcs = {info_print, info_puts, info_write, 0, 0};

} // namespace

extern "C" {

void hlog_error(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vhlog_error(format, args);
    va_end(args);
}

void vhlog_error(const char* format, va_list args)
{
    veventlog(format, args);
}

console_output* hlog_get_con_error(void)
{
    return con_eventlog();
}

void hlog_info(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vhlog_info(format, args);
    va_end(args);
}

void vhlog_info(const char* format, va_list args)
{
    if (evlog::limitingLines()) {
        const std::string text = evlog::vformat(format, args);
        if (evlog::admitLine(format, text))
            syslog(info_priority, "%s", text.c_str());
        return;
    }
    vsyslog(info_priority, format, args);
}

console_output* hlog_get_con_info(void)
{
    return &con_infolog_funcs;
}

int hlog_debug(const char* format, ...)
{
    if (!debug_channel.load(std::memory_order_relaxed))
        return 0;
    va_list args;
    va_start(args, format);
    int result = vhlog_debug(format, args);
    va_end(args);
    return result;
}

int vhlog_debug(const char* format, va_list args)
{
    std::lock_guard lock(debug_lock);
    return con_vout(debug_channel.load(), format, args);
}

void hlog_debug_enable(com_session* session)
{
    console_output* co = com_getAsyncCo(session);
    // A session without an asynchronous channel cannot take lines from
    // other threads.
    if (!co->print)
        return;
    set_debug_channel(co);
    com_atclose(
        session, [](com_session*, void*) { hlog_debug_disable(); }, nullptr);
}

void hlog_debug_disable(void)
{
    set_debug_channel(nullptr);
}

bool hlog_is_debug_enabled(void)
{
    return debug_channel.load(std::memory_order_relaxed) != nullptr;
}

} // extern "C"
