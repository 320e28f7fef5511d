// The device identity: product id, version id, serial numbers, model name and
// MAC address of the unit, and the identity text made of the first three.
// Filled at start before other threads exist, read-only afterwards.
#pragma once

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

// Stores each value of at most 31 characters (a longer one keeps the old
// value); true only when all four fit. Rebuilds the identity text.
bool udi_setup(const char* pid, const char* vid, const char* serial, const char* mainboard_serial);
// Stores the model (no spaces allowed) when it is shorter than 32 characters
// and returns 1, else 0; the MAC text is always rebuilt from mac[0..5].
int udi_setup_extended(char* model, const unsigned char* mac, int length);
// The same from the board-identity files under /run/hwconfig.
bool udi_setup_from_files(void);
// Clears every field.
void udi_reset(void);
void udi_log(void);

const char* udi_get(void);
const char* udi_get_pid(void);
const char* udi_get_vid(void);
const char* udi_get_sno(void);
const char* udi_get_mainboard_sno(void);
const char* udi_get_model(void);
const char* udi_get_mac(void);
// "YYYY_WW" from the unit serial; its length, or 0 with the empty string
// when the serial is too short or the buffer smaller than 8 bytes.
int udi_get_production_date(char* buffer, unsigned size);
// The device type of a peripheral model name; null when it is not known.
const char* udi_map_common_name_to_devicetype(const char* name);

#ifdef __cplusplus
}
#endif
