// The peers of the time daemon on this board, and their status.
//
// Speaks to chronyd over its command socket when that socket exists, else
// to an NTP daemon on localhost with NTP control messages (mode 6). The
// caller keeps an opaque handle: ntp_init_info empties it, ntp_get_info
// fills it, ntp_free_info releases it.
#pragma once

#include <cstdint>

struct list;
struct console_output;

extern "C" {

// A list of ntp_peer_info, in the order the daemon reported them.
typedef struct list* ntp_info;

struct ntp_var {
    char* name; // NUL-terminated inside the peer's vars_text
    char* value;
    unsigned name_len;
    unsigned value_len;
};

struct chrony_source {
    char address[64];
    unsigned stratum;
    unsigned state; // chronyd's source state 0-5
    unsigned since_sample;
    unsigned poll; // log2 seconds, as chronyd's 16-bit value
    unsigned reach;
    double latest_meas;     // seconds
    double latest_meas_err; // seconds
    double orig_minus_latest;
};

struct ntp_peer_info {
    uint16_t assoc_id;                   // 0 for chronyd sources
    uint16_t status;                     // the peer status word of the association list
    uint16_t select;                     // selection code 0-7
    char* vars_text;                     // owned
    struct list* vars;                   // of ntp_var, owned; null when parsing failed
    struct chrony_source* chrony_source; // owned; set only for chronyd sources
};

void ntp_init_info(ntp_info* handle);
// 1 on success (the handle holds the peers, possibly none), 0 on failure.
int ntp_get_info(ntp_info* handle);
int ntp_num_peers(ntp_info* handle);
// Calls cb for each peer while it returns non-zero; 1 when every peer was
// visited, 0 when cb stopped the walk.
int ntp_foreach_peer(ntp_info* handle, void* ctx, int (*cb)(void* ctx, struct ntp_peer_info* peer));
// The peer's address text, null when it has none.
const char* ntp_peer_addr(const struct ntp_peer_info* peer);
// 1 for an NTP peer reached over 127.0.0.1.
int ntp_peer_is_local(const struct ntp_peer_info* peer);
// The selection code 0-7; 6 and 7 mark the source in use.
int ntp_peer_status(const struct ntp_peer_info* peer);
void ntp_print_info(ntp_info* handle, struct console_output* out);
void ntp_free_info(ntp_info* handle);
// Queries and prints in one go; the result of ntp_get_info.
int ntp_dump_info(struct console_output* out);

// Settings. The chronyd command socket ("/run/chrony/chronyd.sock", a
// logical path under the system root); the client socket is made in the same
// directory.
void ntp_set_chrony_socket(const char* path);
const char* ntp_get_chrony_socket(void);
// The time one ntp_get_info may take in all (5000 ms): a daemon that has
// not answered everything by then fails the query.
void ntp_set_query_time_limit(int ms);
int ntp_get_query_time_limit(void);
// Where mode-6 requests go ("localhost", service "ntp").
void ntp_set_control_peer(const char* host, const char* service);
}
