// What traceroute and ping share: monotonic time stamps and the text forms
// of an answering address.
#pragma once

#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>

namespace icmpx {

int64_t monotonic_ns();
// Milliseconds left of `budget_ms` since `start_ns`; 0 when none.
int remaining_ms(int64_t start_ns, int budget_ms);
// The numeric address of a socket address.
void numeric(const sockaddr* address, char* out, size_t size);
// Whether two socket addresses name the same IPv4 or IPv6 address.
bool same_address(const sockaddr* a, const sockaddr* b);

} // namespace icmpx
