// Whether an ICMP packet read from the raw socket answers one probe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/socket.h>

enum class Reply { none, hop, destination };

// What a reply must quote to belong to a probe: the probed address and both
// ports of the probe datagram. Other traceroutes and stray ICMP on the same
// raw socket are then not taken for answers.
struct Probe {
    const sockaddr* destination;
    uint16_t source_port; // network order
    uint16_t dest_port;   // network order
};

// IPv4 packets start with their IP header, IPv6 ones with the ICMPv6 header.
Reply classify_reply(const uint8_t* packet, size_t length, const Probe& probe);
