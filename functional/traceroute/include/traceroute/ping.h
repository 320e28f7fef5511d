// ping: ICMP or ICMPv6 echo requests with a fixed identifier and the send
// time in the payload.
#pragma once

#include <sys/socket.h>

struct console_output;

extern "C" {

struct ping_statistics {
    int sent;
    int received;
    int avg_sec;  // average round trip
    int avg_nsec; // 0..999999999
};

// Three requests to the first address of `host`, 2 seconds each, with a
// header and a summary line; 1 when at least one reply arrived.
int ping(const char* host, console_output* channel);
// `count` requests, each waiting up to `timeout` seconds for its reply; -1
// when the raw socket or its filter cannot be set up, 0 when no reply
// arrived, 1 otherwise.
int ping_send(const struct sockaddr* address, struct ping_statistics* statistics, int count, int timeout);
}
