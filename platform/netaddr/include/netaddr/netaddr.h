// The class form of net_addr for class-based code.
#pragma once

#include <string>

#include "netaddr/net_addr.h"

namespace netaddr {

struct as_any {};
struct as_loopback {};

class netaddr {
public:
    netaddr();
    // Text that does not parse gives an unset address.
    netaddr(const std::string& text, int proto);
    // The port replaces one given in the text; text that does not parse
    // gives an unset address.
    netaddr(const std::string& text, unsigned short port, int proto);
    netaddr(unsigned int ipv4, unsigned short port, int proto);
    netaddr(const in6_addr& addr, unsigned short port, int proto);
    netaddr(const sockaddr& sa, int proto);
    explicit netaddr(const addrinfo& ai);
    netaddr(as_loopback, int family);
    netaddr(as_any, int family);
    netaddr(as_any, int family, unsigned short port);
    netaddr(const net_addr& na);
    netaddr& operator=(const net_addr& na);

    bool is_set() const;
    int type() const;
    bool has_ipv4_address() const;
    bool has_ipv6_address() const;
    unsigned short port() const;
    void port(unsigned short port);
    int proto() const;
    void proto(int proto);
    unsigned int scope_id() const;
    void scope_id(unsigned int id);
    bool is_link_local() const;
    bool is_loopback() const;
    bool is_any() const;
    bool is_same(const netaddr& other) const;
    bool is_v4_mapped() const;

    const net_addr& get_net_addr() const { return na_; }
    const sockaddr* get_sockaddr() const { return &na_.s_.sa; }
    sockaddr* get_writable_sockaddr() { return &na_.s_.sa; }
    // The IPv6 size for every address, which the kernel accepts for IPv4.
    socklen_t get_sockaddr_length() const { return sizeof(sockaddr_in6); }

    std::string to_string(bool port_flag) const;
    std::string to_url(bool port_flag) const;

private:
    net_addr na_;
};

} // namespace netaddr
