/*
 * Keeps the library's settings and the time budget of a query, and provides the calls that pick a
 * daemon and read its peers. ntp_get_info starts the budget, then hands over to the chronyd or the
 * mode-6 code, both of which ask reply_wait_ms and query_expired before giving up on a reply. The
 * peers they build are read through accessors that look at chrony_source first and at the parsed
 * variables otherwise. Settings and deadline are plain globals without a lock, so queries and
 * setters must not run at the same time.
 */
#include "ntp/ntp_info.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>

#include "eventlog/eventlog.h"
#include "kvpath/sysroot.h"
#include "libkvc/llist.h"
#include "ntp_internal.h"

namespace {

std::string chrony_socket = "/run/chrony/chronyd.sock";
std::string ntp_host = "localhost";
std::string ntp_service = "ntp";
int query_limit_ms = 5000;
// Stays 0 until start_query runs, and until then reply_wait_ms grants no wait at all.
long long query_deadline_ms = 0;
bool query_expiry_logged = false;

// The monotonic clock does not jump when the time daemon steps the wall clock, which would stretch
// or cut a query.
long long monotonic_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

} // namespace

namespace ntp_internal {

const std::string& control_host()
{
    return ntp_host;
}

const std::string& control_service()
{
    return ntp_service;
}

void start_query()
{
    query_deadline_ms = monotonic_ms() + query_limit_ms;
    query_expiry_logged = false;
}

// With 300 ms of budget left, a wish for 1000 ms gives 300. The result is never negative, which
// poll would take as a wait without end.
int reply_wait_ms(int wait_ms)
{
    const long long left = query_deadline_ms - monotonic_ms();
    if (left <= 0)
        return 0;
    return left < wait_ms ? static_cast<int>(left) : wait_ms;
}

bool query_expired()
{
    if (monotonic_ms() < query_deadline_ms)
        return false;
    if (!query_expiry_logged)
        eventlog("ntp: Query time limit of %d ms passed.\n", query_limit_ms);
    query_expiry_logged = true;
    return true;
}

// Only the existence of the path counts. If nobody answers on it, ntp_get_info fails and does not
// turn to mode 6.
bool is_chrony_used()
{
    return access(kvpath::sysroot_path(chrony_socket).c_str(), F_OK) == 0;
}

// Lengths are compared first, so a name that merely begins with the wanted one does not match.
const ntp_var* get_var(const ntp_peer_info* peer, const char* name)
{
    if (!peer->vars)
        return nullptr;
    const std::size_t length = std::strlen(name);
    for (auto it = list_first(peer->vars); !list_end(it); it = list_next(it)) {
        auto* var = static_cast<const ntp_var*>(list_get(it));
        if (var->name_len == length && std::memcmp(var->name, name, length) == 0)
            return var;
    }
    return nullptr;
}

int get_dstadr_type(const char* text, std::size_t length)
{
    if (length <= 6)
        return 3;
    if (std::strspn(text, "0123456789.") >= length) {
        if (length == 9 && std::memcmp(text, "127.0.0.1", 9) == 0)
            return 0;
        if (std::memcmp(text + length - 4, ".255", 4) == 0)
            return 2;
        return 1;
    }
    if (length <= 14 || std::strspn(text, "0123456789abcdefABCDEF:") < length)
        return 3;
    return 1;
}

list* parse_vars(char* text)
{
    list* vars = list_new(nullptr, nullptr);
    if (!vars) {
        eventlog("ntp: list_add() failed.\n");
        return nullptr;
    }
    auto trim_end = [](char* start, char* end) {
        while (end > start && std::isspace(static_cast<unsigned char>(end[-1])))
            --end;
        return end;
    };
    char* p = text;
    while (*p) {
        while (std::isspace(static_cast<unsigned char>(*p)))
            ++p;
        auto* var = static_cast<ntp_var*>(std::calloc(1, sizeof(ntp_var)));
        if (!var) {
            eventlog("ntp: calloc(1, %zu) failed.\n", sizeof(ntp_var));
            list_free(vars, std::free);
            return nullptr;
        }
        var->name = p;
        char* stop = p + std::strcspn(p, "=");
        char* name_end;
        bool more = false;
        if (*stop != '=') {
            // A name without a value takes the rest of the text.
            stop = p + std::strlen(p);
            name_end = trim_end(p, stop);
            // Points at the NUL that ends the name, so the value is an empty string and not null.
            var->value = name_end;
        } else {
            name_end = trim_end(p, stop);
            char* v = stop + 1;
            while (std::isspace(static_cast<unsigned char>(*v)))
                ++v;
            var->value = v;
            stop = v + std::strcspn(v, ",");
            char* value_end = trim_end(v, stop);
            // Read before the NUL is written: without trailing space value_end is stop itself, and
            // the comma would be gone.
            more = *stop == ',';
            *value_end = '\0';
            var->value_len = static_cast<unsigned>(value_end - v);
        }
        *name_end = '\0';
        var->name_len = static_cast<unsigned>(name_end - var->name);
        if (!list_add(vars, var)) {
            eventlog("ntp: list_add() failed.\n");
            std::free(var);
            list_free(vars, std::free);
            return nullptr;
        }
        if (!more)
            break;
        p = stop + 1;
    }
    return vars;
}

int chrony_peer_status(unsigned state)
{
    static const int codes[] = {7, 0, 3, 3, 6, 3};
    return state < 6 ? codes[state] : 0;
}

char chrony_tally(unsigned state)
{
    return state < 6 ? "*?x~+-"[state] : ' ';
}

// The entries of vars hold pointers into vars_text, so only the entries themselves are freed, and
// the text once.
void free_ntp_peer_info(void* item)
{
    auto* peer = static_cast<ntp_peer_info*>(item);
    if (!peer)
        return;
    list_free(peer->vars, std::free);
    std::free(peer->vars_text);
    std::free(peer->chrony_source);
    std::free(peer);
}

} // namespace ntp_internal

extern "C" {

void ntp_init_info(ntp_info* handle)
{
    *handle = nullptr;
}

// A failing query may leave the handle untouched, so ntp_init_info has to come first.
int ntp_get_info(ntp_info* handle)
{
    ntp_internal::start_query();
    if (ntp_internal::is_chrony_used())
        return ntp_internal::chrony_get_info(handle);
    return ntp_internal::mode6_get_info(handle);
}

int ntp_num_peers(ntp_info* handle)
{
    return *handle ? static_cast<int>(list_size(*handle)) : 0;
}

int ntp_foreach_peer(ntp_info* handle, void* ctx, int (*cb)(void*, ntp_peer_info*))
{
    if (!*handle)
        return 1;
    for (auto it = list_first(*handle); !list_end(it); it = list_next(it))
        if (!cb(ctx, static_cast<ntp_peer_info*>(list_get(it))))
            return 0;
    return 1;
}

// The text belongs to the peer and is gone after ntp_free_info.
const char* ntp_peer_addr(const ntp_peer_info* peer)
{
    if (peer->chrony_source)
        return peer->chrony_source->address;
    const ntp_var* var = ntp_internal::get_var(peer, "srcadr");
    return var ? var->value : nullptr;
}

int ntp_peer_is_local(const ntp_peer_info* peer)
{
    if (peer->chrony_source)
        return 0;
    const ntp_var* var = ntp_internal::get_var(peer, "dstadr");
    return var && ntp_internal::get_dstadr_type(var->value, var->value_len) == 0;
}

int ntp_peer_status(const ntp_peer_info* peer)
{
    if (peer->chrony_source)
        return ntp_internal::chrony_peer_status(peer->chrony_source->state);
    return peer->select;
}

void ntp_free_info(ntp_info* handle)
{
    list_free(*handle, ntp_internal::free_ntp_peer_info);
    *handle = nullptr;
}

int ntp_dump_info(console_output* out)
{
    ntp_info info;
    ntp_init_info(&info);
    int ok = ntp_get_info(&info);
    if (ok)
        ntp_print_info(&info, out);
    ntp_free_info(&info);
    return ok;
}

void ntp_set_chrony_socket(const char* path)
{
    chrony_socket = path;
}

// The pointer holds until the next ntp_set_chrony_socket.
const char* ntp_get_chrony_socket(void)
{
    return chrony_socket.c_str();
}

// Zero and negative limits become 1 ms. A new limit counts from the next start_query, not for a
// query under way.
void ntp_set_query_time_limit(int ms)
{
    query_limit_ms = ms > 0 ? ms : 1;
}

int ntp_get_query_time_limit(void)
{
    return query_limit_ms;
}

void ntp_set_control_peer(const char* host, const char* service)
{
    ntp_host = host;
    ntp_service = service;
}
}
