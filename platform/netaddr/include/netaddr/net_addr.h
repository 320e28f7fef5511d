// An IPv4 or IPv6 endpoint (address, port, transport protocol, IPv6 scope)
// laid out so that its socket-address part goes to the socket calls as is.
//
// Ports cross this interface in host byte order; IPv4 addresses as 32-bit
// values in network byte order (as in in_addr), except for
// netaddr_decodeIPv4Addr. Misuse (null pointers, a wrong family, a short
// buffer) is a programming error; text that does not parse is reported by
// the return value.
#pragma once

#include <cstddef>
#include <cstdint>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

// Room for the longest IPv6 text with brackets, port and terminator.
#define MAX_NET_ADDR_STRING_SIZE 48

struct net_addr {
    int protocol; // 0, IPPROTO_TCP or IPPROTO_UDP (anything below IPPROTO_MAX)
    union {
        sockaddr sa;
        sockaddr_in sin;
        sockaddr_in6 sin6;
    } s_;
};

extern "C" {

void netaddr_reset(net_addr* na);
void netaddr_initAsIPv4(net_addr* na, uint32_t addr, uint16_t port, int proto);
void netaddr_initAsIPv6(net_addr* na, const in6_addr* addr, uint16_t port, int proto);
// AF_INET gives 127.0.0.1, AF_INET6 and AF_UNSPEC ::1; other families leave
// `na` unchanged.
void netaddr_initAsLoopback(net_addr* na, int family);
void netaddr_initAsAddrAny(net_addr* na, int family);
// 1, or 0 (and `na` unchanged) for a family other than IPv4 and IPv6.
int netaddr_initFromAddrinfo(net_addr* na, const addrinfo* ai);
// The scope id is kept for link-local IPv6 addresses only.
void netaddr_initFromSockaddr(net_addr* na, const sockaddr* saddr, int proto);
// "a.b.c.d", "a.b.c.d:port", "v6", "v6%scope", "[v6]", "[v6%scope]:port".
// 1 on success; 0 and an unset `na` otherwise.
int netaddr_initFromString(net_addr* na, const char* addr, int proto);
void netaddr_initFromAddr(net_addr* dest, const net_addr* src, uint16_t port, int proto);

int netaddr_type(const net_addr* na);
bool netaddr_isSet(const net_addr* na);
bool netaddr_hasIPv4Addr(const net_addr* na);
bool netaddr_hasIPv6Addr(const net_addr* na);
int netaddr_proto(const net_addr* na);
void netaddr_setProto(net_addr* na, int proto);
uint16_t netaddr_ipPort(const net_addr* na);
void netaddr_setIPPort(net_addr* na, uint16_t port);
uint32_t netaddr_getScopeId(const net_addr* na);
void netaddr_setScopeId(net_addr* na, uint32_t id);
uint32_t netaddr_ipv4Addr(const net_addr* na);
const in6_addr* netaddr_ipv6Addr(const net_addr* na);
const char* netaddr_protoToString(int proto);
bool netaddr_protoIsReliable(int proto);

bool netaddr_isLinkLocal(const net_addr* na);
bool netaddr_isLoopback(const net_addr* na);
bool netaddr_isAddrAny(const net_addr* na);
bool netaddr_isPrivate(const net_addr* na);
// Same address, ignoring port, protocol and scope; an IPv4 address equals
// its IPv4-mapped IPv6 form.
bool netaddr_sameAddr(const net_addr* na1, const net_addr* na2);
// Same endpoint: address, port, protocol, and for IPv6 the scope.
bool netaddr_alike(const net_addr* na1, const net_addr* na2);

// 1, or 0 with `dest` empty for an unset address. The port is written when
// `port_flag` is set and it is not 0; `url` puts IPv6 addresses in brackets.
int netaddr_toStr(const net_addr* na, char* dest, size_t destlen, bool port_flag, bool url);
int netaddr_toString(const net_addr* na, char* dest, size_t destlen, bool port_flag);
// Reads a dotted IPv4 address from at most `length` characters into a
// host-order value; returns the characters consumed, 0 when malformed.
unsigned netaddr_decodeIPv4Addr(const char* str, unsigned length, uint32_t* out);
}
