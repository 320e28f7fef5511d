// Which network interface the camera uses now, and which one the DHCP server
// serves. The names are process-wide, set at start or by one configuring
// caller and read afterwards.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// The last resort of the current-interface query ("eth0" on the camera).
void set_default_interface(const char* default_interface);
const char* get_default_interface(void);
// When set, this is the current interface and nothing is queried.
void set_current_interface_name(const char* ifname);
// The interface of the main table's first universe unicast route, else the
// first device of /run/sysconfig.d/eth, else the default; written to dst
// (at least IF_NAMESIZE bytes). The name, or null when there is none.
const char* get_current_interface_name(char* dst, size_t ifnamesize);
// The current interface's index; 0 when there is none.
unsigned get_current_interface_scope_id(void);
// Reads the DHCP server's interface from /run/sysconfig.d/dhcpd-interface.
void set_internal_interface(void);
const char* get_internal_interface_name(void);
// The first device of the ETHDEVICES line of /run/sysconfig.d/eth; 1 when
// found.
int ethinfoGet(char* dst, size_t ifnamesize);

#ifdef __cplusplus
}
#endif
