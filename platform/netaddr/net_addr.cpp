#include "netaddr/net_addr.h"

#include <arpa/inet.h>

#include <cassert>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Every function that looks at the family stops on a value that no
// constructor of this module can produce: the record has been overwritten.
int checked_family(const net_addr* na)
{
    int family = na->s_.sa.sa_family;
    if (family != AF_UNSPEC && family != AF_INET && family != AF_INET6)
        abort();
    return family;
}

bool is_v4_mapped(const net_addr* addr)
{
    assert(netaddr_type(addr) == AF_INET6);
    const uint8_t* b = addr->s_.sin6.sin6_addr.s6_addr;
    static const uint8_t prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return memcmp(b, prefix, sizeof prefix) == 0;
}

uint32_t mapped_v4(const net_addr* na)
{
    uint32_t v4;
    memcpy(&v4, na->s_.sin6.sin6_addr.s6_addr + 12, sizeof v4);
    return v4;
}

// ':' followed by one or more digits with a value of at most 65535; what
// follows the digits is not looked at.
bool read_port(const char* text, uint16_t* port)
{
    if (text[0] != ':' || !isdigit(static_cast<unsigned char>(text[1])))
        return false;
    unsigned long value = 0;
    for (const char* p = text + 1; isdigit(static_cast<unsigned char>(*p)); ++p) {
        value = value * 10 + static_cast<unsigned long>(*p - '0');
        if (value > 65535)
            return false;
    }
    *port = static_cast<uint16_t>(value);
    return true;
}

bool parse_ipv4(const char* text, int proto, net_addr* na)
{
    const char* colon = strchr(text, ':');
    size_t addrlen = colon ? static_cast<size_t>(colon - text) : strlen(text);
    if (addrlen >= INET_ADDRSTRLEN)
        return false;
    char buf[INET_ADDRSTRLEN];
    memcpy(buf, text, addrlen);
    buf[addrlen] = '\0';
    in_addr v4;
    if (inet_pton(AF_INET, buf, &v4) != 1)
        return false;
    uint16_t port = 0;
    if (colon && !read_port(colon, &port))
        return false;
    netaddr_initAsIPv4(na, v4.s_addr, port, proto);
    return true;
}

bool parse_ipv6(const char* text, int proto, net_addr* na)
{
    const char* begin = text;
    const char* end;
    uint16_t port = 0;
    if (*text == '[') {
        begin = text + 1;
        end = strchr(begin, ']');
        if (!end)
            return false;
        if (end[1] != '\0' && !read_port(end + 1, &port))
            return false;
    } else {
        end = text + strlen(text);
    }
    uint32_t scope = 0;
    const char* percent = static_cast<const char*>(memchr(begin, '%', static_cast<size_t>(end - begin)));
    if (percent) {
        // Only a numeric scope: interface names would need a lookup that
        // depends on the machine.
        const char* p = percent + 1;
        if (p == end)
            return false;
        unsigned long long value = 0;
        for (; p < end; ++p) {
            if (!isdigit(static_cast<unsigned char>(*p)))
                return false;
            value = value * 10 + static_cast<unsigned long long>(*p - '0');
            if (value > UINT32_MAX)
                return false;
        }
        scope = static_cast<uint32_t>(value);
        end = percent;
    }
    size_t addrlen = static_cast<size_t>(end - begin);
    if (addrlen > INET6_ADDRSTRLEN - 1)
        return false;
    char buf[INET6_ADDRSTRLEN];
    memcpy(buf, begin, addrlen);
    buf[addrlen] = '\0';
    in6_addr v6;
    if (inet_pton(AF_INET6, buf, &v6) != 1)
        return false;
    netaddr_initAsIPv6(na, &v6, port, proto);
    if (scope != 0)
        na->s_.sin6.sin6_scope_id = scope;
    return true;
}

void write_ipv4(uint32_t v4, char* dest, size_t destlen, uint16_t port)
{
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&v4);
    if (port)
        snprintf(dest, destlen, "%u.%u.%u.%u:%u", b[0], b[1], b[2], b[3], port);
    else
        snprintf(dest, destlen, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
}

void write_ipv6(const in6_addr& a, char* dest, size_t destlen, uint16_t port, bool url)
{
    uint16_t groups[8];
    for (int i = 0; i < 8; ++i)
        groups[i] = static_cast<uint16_t>(a.s6_addr[2 * i] << 8 | a.s6_addr[2 * i + 1]);

    // The first longest run of at least two zero groups becomes "::".
    int best = -1, best_len = 0;
    for (int i = 0; i < 8;) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && groups[j] == 0)
            ++j;
        if (j - i >= 2 && j - i > best_len) {
            best = i;
            best_len = j - i;
        }
        i = j;
    }
    if (best < 0 && groups[0] == 0) {
        best = 0;
        best_len = 1;
    }

    size_t n = 0;
    auto put = [&](const char* fmt, unsigned value) {
        int w = snprintf(dest + n, destlen - n, fmt, value);
        if (w > 0)
            n += static_cast<size_t>(w);
    };
    if (url || port)
        dest[n++] = '[';
    for (int i = 0; i < 8; ++i) {
        if (i == best) {
            dest[n++] = ':';
            dest[n++] = ':';
            i += best_len - 1;
            continue;
        }
        if (i > 0 && i != best + best_len)
            dest[n++] = ':';
        put("%x", groups[i]);
    }
    dest[n] = '\0';
    if (port)
        put("]:%u", port);
    else if (url) {
        dest[n++] = ']';
        dest[n] = '\0';
    }
}

} // namespace

extern "C" {

void netaddr_reset(net_addr* na)
{
    assert(na);
    memset(na, 0, sizeof *na);
}

void netaddr_initAsIPv4(net_addr* na, uint32_t addr, uint16_t port, int proto)
{
    assert(na);
    assert(proto >= 0 && proto < IPPROTO_MAX);
    netaddr_reset(na);
    na->protocol = proto;
    na->s_.sin.sin_family = AF_INET;
    na->s_.sin.sin_port = htons(port);
    na->s_.sin.sin_addr.s_addr = addr;
}

void netaddr_initAsIPv6(net_addr* na, const in6_addr* addr, uint16_t port, int proto)
{
    assert(na);
    assert(addr);
    assert(proto >= 0 && proto < IPPROTO_MAX);
    netaddr_reset(na);
    na->protocol = proto;
    na->s_.sin6.sin6_family = AF_INET6;
    na->s_.sin6.sin6_port = htons(port);
    na->s_.sin6.sin6_addr = *addr;
}

void netaddr_initAsLoopback(net_addr* na, int family)
{
    assert(na);
    if (family == AF_INET)
        netaddr_initAsIPv4(na, htonl(INADDR_LOOPBACK), 0, 0);
    else if (family == AF_INET6 || family == AF_UNSPEC)
        netaddr_initAsIPv6(na, &in6addr_loopback, 0, 0);
}

void netaddr_initAsAddrAny(net_addr* na, int family)
{
    assert(na);
    int type = family;
    assert(type == AF_INET || type == AF_INET6);
    if (type == AF_INET)
        netaddr_initAsIPv4(na, htonl(INADDR_ANY), 0, 0);
    else
        netaddr_initAsIPv6(na, &in6addr_any, 0, 0);
}

int netaddr_initFromAddrinfo(net_addr* na, const addrinfo* ai)
{
    assert(na);
    assert(ai);
    int proto = ai->ai_socktype == SOCK_STREAM ? IPPROTO_TCP : ai->ai_socktype == SOCK_DGRAM ? IPPROTO_UDP : 0;
    if (ai->ai_family == AF_INET && ai->ai_addr) {
        const auto* sin = reinterpret_cast<const sockaddr_in*>(ai->ai_addr);
        netaddr_initAsIPv4(na, sin->sin_addr.s_addr, ntohs(sin->sin_port), proto);
        return 1;
    }
    if (ai->ai_family == AF_INET6 && ai->ai_addr) {
        const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(ai->ai_addr);
        netaddr_initAsIPv6(na, &sin6->sin6_addr, ntohs(sin6->sin6_port), proto);
        return 1;
    }
    return 0;
}

void netaddr_initFromSockaddr(net_addr* na, const sockaddr* saddr, int proto)
{
    assert(na);
    assert(saddr);
    assert(saddr->sa_family == AF_INET || saddr->sa_family == AF_INET6);
    if (saddr->sa_family == AF_INET) {
        const auto* sin = reinterpret_cast<const sockaddr_in*>(saddr);
        netaddr_initAsIPv4(na, sin->sin_addr.s_addr, ntohs(sin->sin_port), proto);
        return;
    }
    const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(saddr);
    netaddr_initAsIPv6(na, &sin6->sin6_addr, ntohs(sin6->sin6_port), proto);
    if (netaddr_isLinkLocal(na))
        na->s_.sin6.sin6_scope_id = sin6->sin6_scope_id;
}

int netaddr_initFromString(net_addr* na, const char* addr, int proto)
{
    assert(na);
    assert(addr);
    assert(proto >= 0 && proto < IPPROTO_MAX);
    netaddr_reset(na);
    if (*addr == '\0')
        return 0;
    if (parse_ipv4(addr, proto, na) || parse_ipv6(addr, proto, na))
        return 1;
    netaddr_reset(na);
    return 0;
}

void netaddr_initFromAddr(net_addr* dest, const net_addr* src, uint16_t port, int proto)
{
    assert(src);
    assert(dest);
    assert(proto >= 0 && proto < IPPROTO_MAX);
    int type = checked_family(src);
    assert((type == AF_INET || type == AF_INET6) || (proto == 0 && port == 0));
    *dest = *src;
    if (type == AF_INET || type == AF_INET6) {
        dest->protocol = proto;
        netaddr_setIPPort(dest, port);
    }
}

int netaddr_type(const net_addr* na)
{
    assert(na);
    return checked_family(na);
}

bool netaddr_isSet(const net_addr* na)
{
    int type = netaddr_type(na);
    return type == AF_INET || type == AF_INET6;
}

bool netaddr_hasIPv4Addr(const net_addr* na)
{
    return netaddr_type(na) == AF_INET;
}

bool netaddr_hasIPv6Addr(const net_addr* na)
{
    return netaddr_type(na) == AF_INET6;
}

int netaddr_proto(const net_addr* na)
{
    assert(na);
    return na->protocol;
}

void netaddr_setProto(net_addr* na, int proto)
{
    assert(na);
    assert(proto >= 0 && proto < IPPROTO_MAX);
    int type = netaddr_type(na);
    assert(type == AF_INET || type == AF_INET6);
    na->protocol = proto;
}

uint16_t netaddr_ipPort(const net_addr* na)
{
    switch (netaddr_type(na)) {
    case AF_INET: return ntohs(na->s_.sin.sin_port);
    case AF_INET6: return ntohs(na->s_.sin6.sin6_port);
    default: return 0;
    }
}

void netaddr_setIPPort(net_addr* na, uint16_t port)
{
    assert(na);
    checked_family(na);
    assert(na->s_.sa.sa_family == AF_INET || na->s_.sa.sa_family == AF_INET6);
    // The port sits at the same offset in both forms.
    na->s_.sin.sin_port = htons(port);
}

uint32_t netaddr_getScopeId(const net_addr* na)
{
    assert(na);
    return na->s_.sin6.sin6_scope_id;
}

void netaddr_setScopeId(net_addr* na, uint32_t id)
{
    assert(na);
    na->s_.sin6.sin6_scope_id = id;
}

uint32_t netaddr_ipv4Addr(const net_addr* na)
{
    assert(na);
    return na->s_.sin.sin_addr.s_addr;
}

const in6_addr* netaddr_ipv6Addr(const net_addr* na)
{
    assert(na);
    return &na->s_.sin6.sin6_addr;
}

const char* netaddr_protoToString(int proto)
{
    return proto == IPPROTO_TCP ? "TCP" : proto == IPPROTO_UDP ? "UDP" : "";
}

bool netaddr_protoIsReliable(int proto)
{
    assert(proto >= 0 && proto < IPPROTO_MAX);
    return proto == IPPROTO_TCP;
}

bool netaddr_isLinkLocal(const net_addr* na)
{
    if (netaddr_type(na) != AF_INET6)
        return false;
    const uint8_t* b = na->s_.sin6.sin6_addr.s6_addr;
    return b[0] == 0xfe && (b[1] & 0xc0) == 0x80;
}

bool netaddr_isLoopback(const net_addr* na)
{
    switch (netaddr_type(na)) {
    case AF_INET: return na->s_.sin.sin_addr.s_addr == htonl(INADDR_LOOPBACK);
    case AF_INET6:
        if (IN6_IS_ADDR_LOOPBACK(&na->s_.sin6.sin6_addr))
            return true;
        return is_v4_mapped(na) && mapped_v4(na) == htonl(INADDR_LOOPBACK);
    default: return false;
    }
}

bool netaddr_isAddrAny(const net_addr* na)
{
    // An address left unset by text that did not parse is no address at all.
    if (!netaddr_isSet(na))
        return false;
    net_addr any;
    netaddr_initAsAddrAny(&any, netaddr_type(na));
    return netaddr_sameAddr(na, &any);
}

bool netaddr_isPrivate(const net_addr* na)
{
    if (netaddr_type(na) != AF_INET)
        return false;
    uint32_t a = ntohl(na->s_.sin.sin_addr.s_addr);
    return (a & 0xff000000u) == 0x0a000000u || (a & 0xfff00000u) == 0xac100000u || (a & 0xffff0000u) == 0xc0a80000u;
}

bool netaddr_sameAddr(const net_addr* na1, const net_addr* na2)
{
    assert(na1);
    assert(na2);
    int type1 = checked_family(na1);
    int type2 = checked_family(na2);
    if (type1 == AF_UNSPEC)
        return type2 == AF_UNSPEC;
    if (type2 == AF_UNSPEC)
        return false;
    if (type1 == AF_INET && type2 == AF_INET)
        return na1->s_.sin.sin_addr.s_addr == na2->s_.sin.sin_addr.s_addr;
    if (type1 == AF_INET6 && type2 == AF_INET6)
        return memcmp(&na1->s_.sin6.sin6_addr, &na2->s_.sin6.sin6_addr, sizeof(in6_addr)) == 0;
    const net_addr* v4 = type1 == AF_INET ? na1 : na2;
    const net_addr* v6 = type1 == AF_INET ? na2 : na1;
    return is_v4_mapped(v6) && mapped_v4(v6) == v4->s_.sin.sin_addr.s_addr;
}

bool netaddr_alike(const net_addr* na1, const net_addr* na2)
{
    assert(na1);
    assert(na2);
    int type1 = na1->s_.sa.sa_family;
    int type2 = na2->s_.sa.sa_family;
    assert(type1 == AF_UNSPEC || type1 == AF_INET || type1 == AF_INET6);
    assert(type2 == AF_UNSPEC || type2 == AF_INET || type2 == AF_INET6);
    if (type1 == AF_UNSPEC || type2 == AF_UNSPEC)
        return type1 == type2;
    if (na1->protocol != na2->protocol || netaddr_ipPort(na1) != netaddr_ipPort(na2) || !netaddr_sameAddr(na1, na2))
        return false;
    return type1 != AF_INET6 || na1->s_.sin6.sin6_scope_id == na2->s_.sin6.sin6_scope_id;
}

int netaddr_toStr(const net_addr* na, char* dest, size_t destlen, bool port_flag, bool url)
{
    assert(dest);
    assert(na);
    assert(destlen > 0);
    dest[0] = '\0';
    uint16_t port = port_flag ? netaddr_ipPort(na) : 0;
    switch (netaddr_type(na)) {
    case AF_INET:
        assert(destlen >= INET_ADDRSTRLEN + (port ? 6 : 0));
        write_ipv4(na->s_.sin.sin_addr.s_addr, dest, destlen, port);
        return 1;
    case AF_INET6: {
        size_t len = destlen;
        assert(len >= MAX_NET_ADDR_STRING_SIZE);
        if (is_v4_mapped(na))
            write_ipv4(mapped_v4(na), dest, len, port);
        else
            write_ipv6(na->s_.sin6.sin6_addr, dest, len, port, url);
        return 1;
    }
    default: return 0;
    }
}

int netaddr_toString(const net_addr* na, char* dest, size_t destlen, bool port_flag)
{
    return netaddr_toStr(na, dest, destlen, port_flag, false);
}

unsigned netaddr_decodeIPv4Addr(const char* str, unsigned length, uint32_t* out)
{
    uint32_t value = 0;
    unsigned pos = 0;
    unsigned consumed = 0;
    for (int part = 0; part < 4 && consumed == 0; ++part) {
        if (part > 0) {
            if (pos >= length || str[pos] != '.')
                break;
            ++pos;
        }
        unsigned wLeft = length - pos;
        unsigned wPartLen = 0;
        while (wPartLen < 3 && wPartLen < wLeft && isdigit(static_cast<unsigned char>(str[pos + wPartLen])))
            ++wPartLen;
        assert(wPartLen <= wLeft);
        if (wPartLen == 0)
            break;
        if (wPartLen > 1 && str[pos] == '0' && str[pos + 1] == '0')
            break;
        unsigned byte = 0;
        for (unsigned i = 0; i < wPartLen; ++i)
            byte = byte * 10 + static_cast<unsigned>(str[pos + i] - '0');
        if (byte > 255)
            break;
        value = value << 8 | byte;
        pos += wPartLen;
        if (part == 3)
            consumed = pos;
    }
    if (out)
        *out = value;
    return consumed;
}

} // extern "C"
