// What the query, chronyd and printing parts of the peer-status library
// share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ntp/ntp_info.h"

namespace ntp_internal {

inline uint16_t be16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

// One ntp_get_info has one time budget for all its waits: a slow or chatty
// daemon cannot stretch a query without end.
void start_query();
// How long to wait for the next reply: `wait_ms`, or less when the query's
// budget runs out first; 0 when it has run out.
int reply_wait_ms(int wait_ms);
// The budget has run out; logged once per query.
bool query_expired();

// One fragment of a mode-6 response.
struct ntp_control_msg {
    uint8_t opcode = 0;
    bool more = false;
    uint16_t sequence = 0;
    uint16_t status = 0;
    uint16_t assoc_id = 0;
    uint16_t offset = 0;
    std::vector<uint8_t> payload;

    uint16_t select() const { return static_cast<uint16_t>((status >> 8) & 7); }
};
// A received mode-6 datagram of `n` bytes as the answer to the request
// `opcode`/`sequence`: 1 decoded into `msg`, 0 a reply to another request,
// -1 not a valid answer (logged).
int mode6_decode(const uint8_t* datagram, std::size_t n, uint8_t opcode, uint16_t sequence, ntp_control_msg& msg);

// A chronyd reply of `length` bytes: 1 a source-data reply to `sequence`,
// 0 one to another request, -1 not a source-data reply (logged).
int chrony_check_reply(const uint8_t* reply, std::size_t length, uint32_t sequence);
// The source of a source-data reply: 1 a source in `src`, 0 a source
// without an address yet, -1 the end of the list (or a bad reply).
int chrony_decode_source(const uint8_t* reply, std::size_t length, chrony_source& src);

// The chronyd socket exists.
bool is_chrony_used();
int chrony_get_info(ntp_info* handle);
int mode6_get_info(ntp_info* handle);

// The first variable whose name is exactly `name`, or null.
const ntp_var* get_var(const ntp_peer_info* peer, const char* name);
// 0 local, 1 unicast, 2 broadcast, 3 other.
int get_dstadr_type(const char* text, std::size_t length);
// Splits the text in place into name=value variables; null on allocation
// failure (logged).
list* parse_vars(char* text);
// chronyd's 32-bit floating-point wire format.
double get_float(uint32_t value);
// The selection code a chronyd source state stands for, and its tally mark.
int chrony_peer_status(unsigned state);
char chrony_tally(unsigned state);

void free_ntp_peer_info(void* peer);

const std::string& control_host();
const std::string& control_service();

} // namespace ntp_internal
