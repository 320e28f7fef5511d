// Whether the camera's discovery node answers a probe: a codec pairs with
// the camera only over a link of their own, where both hold link-local IPv4
// addresses (169.254/16). A camera on a routed network stays silent, so
// that no codec elsewhere on that network finds it.
#pragma once

struct ifaddrs;

// True when the first IPv4 address of `interface` other than 0.0.0.0 lies
// in 169.254.0.0/16, when the interface has no such address, or when the
// addresses cannot be read. Of a streak of other answers only the first is
// logged, as an error on the "KorvaneMain" logger; a link-local address ends
// the streak.
bool ip4_addr_is_link_local(const char* interface);

// The same judgement over a list shaped as getifaddrs gives it, counting in
// the same streak.
bool ip4_addr_is_link_local_among(const char* interface, const ifaddrs* addresses);
