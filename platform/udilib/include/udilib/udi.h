// The unit's device identity: product and version ids, serial numbers, and
// the identity text composed from them. Filled once at start-up, before other
// threads exist, and only read afterwards.
#pragma once

extern "C" {

// Stores each value of at most 31 characters (a longer one leaves its field
// as it was) and rebuilds the identity text; true only when all four fit.
bool udi_setup(const char* pid, const char* vid, const char* serial, const char* mainboard_serial);

// "pid vid serial", leaving out the empty ids; never null.
const char* udi_get(void);
const char* udi_get_mainboard_sno(void);
}
