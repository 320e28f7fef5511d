// The system's TCP and UDP sockets, read from the kernel's /proc tables.
#pragma once

#include <stddef.h>
#include <sys/socket.h>

struct console_output;

extern "C" {

// One socket line. Addresses and ports hold the numbers exactly as the
// table prints them (no byte swapping); the text forms print them back the
// same way.
struct netstat_connection {
    struct sockaddr_storage local;
    struct sockaddr_storage remote;
    int family;   // AF_INET or AF_INET6
    int protocol; // 6 TCP, 17 UDP
    int state;    // the kernel's TCP state number
    struct netstat_connection* next;
};

// tcp, tcp6, udp and udp6 of /proc/net; null when none could be read.
struct netstat_connection* netstat_get_connections(void);
// The lines of one table, in reverse order, in front of `rest`.
struct netstat_connection* netstat_get_connections_from_file(const char* path, int family, int protocol,
                                                             struct netstat_connection* rest);
// Frees the list; returns null.
struct netstat_connection* netstat_free_connections(struct netstat_connection* list);
struct netstat_connection* netstat_get_next_connection(const struct netstat_connection* c);
const char* netstat_connection_proto_to_string(const struct netstat_connection* c);
const char* netstat_connection_state_to_string(const struct netstat_connection* c);
// "<address>:<port>"; the buffer must hold INET(6)_ADDRSTRLEN + 6 bytes.
char* netstat_connection_local_addr_to_string(char* buf, size_t bufsize, const struct netstat_connection* c);
char* netstat_connection_remote_addr_to_string(char* buf, size_t bufsize, const struct netstat_connection* c);
void netstat_dump_connections(struct console_output* channel, const struct netstat_connection* list);
}
