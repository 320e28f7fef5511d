// The hardware address of a network interface.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// The 6 address bytes into dest; a failure ends the process, so callers
// that can go on without the address ask macaddr_lookup first.
void macaddr_get(const char* interface, unsigned char* dest, size_t length);
// The same without ending the process: 1 with the bytes in dest, 0 when the
// interface has no Ethernet address to read.
int macaddr_lookup(const char* interface, unsigned char* dest, size_t length);
// "XX:XX:XX:XX:XX:XX" (upper case) into buf of at least 18 bytes.
char* macaddr_get_string(const char* interface, char* buf, size_t length);

#ifdef __cplusplus
}
#endif
