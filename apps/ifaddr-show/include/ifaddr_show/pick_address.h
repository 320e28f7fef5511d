// Chooses the address a script should use for an interface.
#pragma once

#include <ifaddrs.h>
#include <string>

// The text of the first IPv4 address, or IPv6 address outside fe80::/9, of
// the interface `name` in the list; empty when it has none.
std::string pick_address(const ifaddrs* list, const std::string& name);
