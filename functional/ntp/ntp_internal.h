// What the query, chronyd and printing parts of the peer-status library
// share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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
