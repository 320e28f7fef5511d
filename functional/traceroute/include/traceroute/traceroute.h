// traceroute: UDP probes with rising hop limits, answered by ICMP or ICMPv6
// on a raw socket, printed hop by hop to a console channel.
#pragma once

struct console_output;

extern "C" {

// Traces the first address of `host` over hop limits 1 .. limit-1; 1 when
// the destination answered, else 0.
int traceroute(const char* host, console_output* channel, int limit);
}
