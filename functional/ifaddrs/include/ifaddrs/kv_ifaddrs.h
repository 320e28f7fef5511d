// The interface addresses from one rtnetlink address dump: one element per
// IPv4 or IPv6 address with the interface name and the address (link-local
// IPv6 addresses carry the interface index as scope id); flags, netmask,
// broadcast and data are left empty.
//
// Named apart from the C library's getifaddrs so that it replaces nothing
// for the rest of the process (libcurl keeps the library's own).
#pragma once

struct ifaddrs;

extern "C" {

// Stores the new list (possibly empty) through ifap and returns 0; a
// netlink failure ends the process.
int kv_getifaddrs(struct ifaddrs** ifap);
void kv_freeifaddrs(struct ifaddrs* list);
}
