/*
 * Wraps the C net_addr value in a class that holds it as its one member, na_. The constructors
 * fill na_ from text, raw addresses, socket structures or a copy, and the methods hand it to the C
 * functions. A constructor has no way to report text that does not parse, so callers ask is_set()
 * afterwards. Setting a port needs an address that already has a family.
 */
#include "netaddr/netaddr.h"

namespace netaddr {

netaddr::netaddr()
{
    netaddr_reset(&na_);
}

netaddr::netaddr(const std::string& text, int proto)
{
    netaddr_initFromString(&na_, text.c_str(), proto);
}

netaddr::netaddr(const std::string& text, unsigned short port, int proto)
{
    // Text from a peer or a setting that does not parse must not take the
    // process down through the port setter's assertion.
    if (netaddr_initFromString(&na_, text.c_str(), proto))
        netaddr_setIPPort(&na_, port);
}

netaddr::netaddr(unsigned int ipv4, unsigned short port, int proto)
{
    netaddr_initAsIPv4(&na_, ipv4, port, proto);
}

netaddr::netaddr(const in6_addr& addr, unsigned short port, int proto)
{
    netaddr_initAsIPv6(&na_, &addr, port, proto);
}

netaddr::netaddr(const sockaddr& sa, int proto)
{
    netaddr_initFromSockaddr(&na_, &sa, proto);
}

netaddr::netaddr(const addrinfo& ai)
{
    netaddr_reset(&na_);
    netaddr_initFromAddrinfo(&na_, &ai);
}

netaddr::netaddr(as_loopback, int family)
{
    netaddr_reset(&na_);
    netaddr_initAsLoopback(&na_, family);
}

netaddr::netaddr(as_any, int family)
{
    netaddr_initAsAddrAny(&na_, family);
}

netaddr::netaddr(as_any, int family, unsigned short port)
{
    // The family has to be in place first, because the port setter asserts on an unset address.
    netaddr_initAsAddrAny(&na_, family);
    netaddr_setIPPort(&na_, port);
}

netaddr::netaddr(const net_addr& na) : na_(na) {}

netaddr& netaddr::operator=(const net_addr& na)
{
    na_ = na;
    return *this;
}

bool netaddr::is_set() const
{
    return netaddr_isSet(&na_);
}
int netaddr::type() const
{
    return netaddr_type(&na_);
}
bool netaddr::has_ipv4_address() const
{
    return netaddr_hasIPv4Addr(&na_);
}
bool netaddr::has_ipv6_address() const
{
    return netaddr_hasIPv6Addr(&na_);
}
unsigned short netaddr::port() const
{
    return netaddr_ipPort(&na_);
}
// Requires a set address; on an unset one the C setter's assertion ends the process.
void netaddr::port(unsigned short port)
{
    netaddr_setIPPort(&na_, port);
}
int netaddr::proto() const
{
    return netaddr_proto(&na_);
}
void netaddr::proto(int proto)
{
    netaddr_setProto(&na_, proto);
}
unsigned int netaddr::scope_id() const
{
    return netaddr_getScopeId(&na_);
}
void netaddr::scope_id(unsigned int id)
{
    netaddr_setScopeId(&na_, id);
}
bool netaddr::is_link_local() const
{
    return netaddr_isLinkLocal(&na_);
}
bool netaddr::is_loopback() const
{
    return netaddr_isLoopback(&na_);
}
bool netaddr::is_any() const
{
    return netaddr_isAddrAny(&na_);
}
bool netaddr::is_same(const netaddr& other) const
{
    return netaddr_sameAddr(&na_, &other.na_);
}

bool netaddr::is_v4_mapped() const
{
    // The macro below reads 16 address bytes, so an IPv4 or unset address has to leave here.
    if (!has_ipv6_address())
        return false;
    const in6_addr* a = netaddr_ipv6Addr(&na_);
    return IN6_IS_ADDR_V4MAPPED(a);
}

std::string netaddr::to_string(bool port_flag) const
{
    char buf[MAX_NET_ADDR_STRING_SIZE];
    netaddr_toString(&na_, buf, sizeof buf, port_flag);
    return buf;
}

// Unlike to_string, this brackets an IPv6 address even without a port: ::1 becomes [::1].
std::string netaddr::to_url(bool port_flag) const
{
    char buf[MAX_NET_ADDR_STRING_SIZE];
    netaddr_toStr(&na_, buf, sizeof buf, port_flag, true);
    return buf;
}

} // namespace netaddr
