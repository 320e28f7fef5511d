// Link state, speed and duplex through ethtool requests, the interface
// statistics from sysfs, the network controller's EEPROM, and a wireless
// test.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Speed and duplex codes of ethtool_get_speed.
enum {
    ETHTOOL_SPEED_LINK_DOWN = 0,
    ETHTOOL_SPEED_10_HALF = 1,
    ETHTOOL_SPEED_10_FULL = 2,
    ETHTOOL_SPEED_100_HALF = 3,
    ETHTOOL_SPEED_100_FULL = 4,
    ETHTOOL_SPEED_1000_HALF = 5,
    ETHTOOL_SPEED_1000_FULL = 6,
    ETHTOOL_SPEED_OTHER = 8,
};

struct ethernet_statistics {
    uint32_t rx_packets;
    uint32_t rx_errors;
    uint32_t rx_dropped; // dropped and missed
    uint32_t rx_overruns;
    uint32_t rx_frame_errors; // frame, length and CRC errors
    uint32_t tx_packets;
    uint32_t tx_errors;
    uint32_t tx_dropped;
    uint32_t tx_carrier_errors;
    uint32_t reserved; // always 0
};

// 1 when the interface is up and running.
int ethtool_is_link_up(const char* eth);
int ethernet_is_link_up(void);
// One of the codes above.
int ethtool_get_speed(const char* name);
// The code of a speed in Mbit/s and a duplex byte (non-zero: full).
int ethtool_speed_code(uint32_t speed, uint8_t duplex);
// The counters of eth<index>; 0 (and zeros) when it has no statistics.
int ethtool_get_statistics(int index, struct ethernet_statistics* statistics);
// Reads n EEPROM bytes from offset (cut at the EEPROM's end); 0 or -1.
int ethtool_get_eeprom(const char* name, uint8_t* dst, uint32_t offset, uint32_t n);
// 0 when written, 1 when the range lies beyond the EEPROM, -1 on failure.
int ethtool_set_eeprom(const char* name, uint32_t magic, const uint8_t* src, uint32_t offset, uint32_t length);
int ethernet_is_wireless(const char* ifname);
// Not available on this platform: both end the process.
int ethernet_get_speed(void);
const char* ethernet_get_speed_string(void);

#ifdef __cplusplus
}
#endif
