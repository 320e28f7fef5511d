#include "ethernet-tools/ethernet_tools.h"

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <memory>
#include <net/if.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "eventlog/eventlog.h"
#include "kvpath/regular_file.h"
#include "kvpath/sysroot.h"

namespace {

// Set by the first counter that could be read: a missing counter is then
// not worth a line each time.
bool logged = false;

// Every ethtool request goes through here: 0 on success, -1 on failure.
int ethtool_request(const char* name, void* data)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        eventlog("ethtool: open socket: %s\n", strerror(errno));
        return -1;
    }
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, name, sizeof ifr.ifr_name - 1);
    ifr.ifr_data = static_cast<char*>(data);
    int result = 0;
    if (ioctl(fd, SIOCETHTOOL, &ifr) != 0) {
        eventlog("ethtool: ioctl command failed: %s\n", strerror(errno));
        result = -1;
    }
    close(fd);
    return result;
}

int eeprom_size(const char* name, const char* caller, uint32_t& size)
{
    ethtool_drvinfo info{};
    info.cmd = ETHTOOL_GDRVINFO;
    if (ethtool_request(name, &info) != 0) {
        eventlog("%s: Cannot get driver information", caller);
        return -1;
    }
    size = info.eedump_len;
    return 0;
}

// The header of an EEPROM request with room for `length` data bytes.
struct EepromBuffer {
    explicit EepromBuffer(uint32_t length)
        : data(static_cast<ethtool_eeprom*>(std::calloc(1, sizeof(ethtool_eeprom) + length)))
    {
    }
    ~EepromBuffer() { std::free(data); }
    ethtool_eeprom* data;
};

uint32_t read_counter(int index, const char* counter)
{
    char logical[128];
    std::snprintf(logical, sizeof logical, "/sys/class/net/eth%d/statistics/%s", index, counter);
    FILE* file = kvpath_fopen_attribute(logical);
    char text[12] = "";
    bool read = file && std::fgets(text, sizeof text, file);
    if (file)
        std::fclose(file);
    if (!read) {
        if (!logged)
            eventlog("ethernet-tools: Could not read statistics from %s\n", logical);
        return 0;
    }
    logged = true;
    return static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
}

} // namespace

extern "C" {

int ethtool_is_link_up(const char* eth)
{
    ifreq ifr{};
    assert(strlen(eth) < sizeof ifr.ifr_name);
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    std::strcpy(ifr.ifr_name, eth);
    int ok = ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    close(fd);
    return ok && (ifr.ifr_flags & IFF_UP) && (ifr.ifr_flags & IFF_RUNNING) ? 1 : 0;
}

int ethernet_is_link_up(void)
{
    return ethtool_is_link_up("eth0");
}

int ethtool_speed_code(uint32_t speed, uint8_t duplex)
{
    const bool full = duplex != 0;
    switch (speed) {
    case SPEED_10: return full ? ETHTOOL_SPEED_10_FULL : ETHTOOL_SPEED_10_HALF;
    case SPEED_100: return full ? ETHTOOL_SPEED_100_FULL : ETHTOOL_SPEED_100_HALF;
    case SPEED_1000: return full ? ETHTOOL_SPEED_1000_FULL : ETHTOOL_SPEED_1000_HALF;
    default: return ETHTOOL_SPEED_OTHER;
    }
}

int ethtool_get_speed(const char* name)
{
    if (!ethtool_is_link_up(name))
        return ETHTOOL_SPEED_LINK_DOWN;
    ethtool_cmd settings{};
    settings.cmd = ETHTOOL_GSET;
    if (ethtool_request(name, &settings) != 0)
        return ETHTOOL_SPEED_OTHER;
    return ethtool_speed_code(ethtool_cmd_speed(&settings), settings.duplex);
}

int ethtool_get_statistics(int index, ethernet_statistics* statistics)
{
    assert(statistics != NULL);
    std::memset(statistics, 0, sizeof *statistics);
    char logical[64];
    std::snprintf(logical, sizeof logical, "/sys/class/net/eth%d/statistics", index);
    if (access(kvpath::sysroot_path(logical).c_str(), R_OK) != 0)
        return 0;
    statistics->rx_packets = read_counter(index, "rx_packets");
    statistics->rx_errors = read_counter(index, "rx_errors");
    statistics->rx_frame_errors = read_counter(index, "rx_frame_errors");
    statistics->rx_frame_errors += read_counter(index, "rx_length_errors");
    statistics->rx_frame_errors += read_counter(index, "rx_crc_errors");
    statistics->tx_packets = read_counter(index, "tx_packets");
    statistics->tx_errors = read_counter(index, "tx_errors");
    statistics->tx_dropped = read_counter(index, "tx_dropped");
    statistics->tx_carrier_errors = read_counter(index, "tx_carrier_errors");
    statistics->rx_overruns = read_counter(index, "rx_over_errors");
    statistics->rx_dropped = read_counter(index, "rx_dropped");
    statistics->rx_dropped += read_counter(index, "rx_missed_errors");
    return 1;
}

int ethtool_get_eeprom(const char* name, uint8_t* dst, uint32_t offset, uint32_t n)
{
    static const char caller[] = "ethtool_get_eeprom";
    uint32_t size = 0;
    if (eeprom_size(name, caller, size) != 0)
        return -1;
    // An offset past the end would make the length wrap around.
    if (offset > size)
        return -1;
    uint32_t length = uint64_t{offset} + n > size ? size - offset : n;
    EepromBuffer buffer(length);
    if (!buffer.data) {
        eventlog("%s: Cannot allocate memory for EEPROM data", caller);
        return -1;
    }
    buffer.data->cmd = ETHTOOL_GEEPROM;
    buffer.data->offset = offset;
    buffer.data->len = length;
    if (ethtool_request(name, buffer.data) != 0) {
        eventlog("%s: Cannot get EEPROM data", caller);
        return -1;
    }
    std::memcpy(dst, buffer.data->data, length);
    return 0;
}

int ethtool_set_eeprom(const char* name, uint32_t magic, const uint8_t* src, uint32_t offset, uint32_t length)
{
    static const char caller[] = "ethtool_set_eeprom";
    uint32_t size = 0;
    if (eeprom_size(name, caller, size) != 0)
        return -1;
    if (uint64_t{offset} + length > size) {
        eventlog("%s: offset & length out of bounds", caller);
        return 1;
    }
    EepromBuffer buffer(length);
    if (!buffer.data) {
        eventlog("%s: Cannot allocate memory for EEPROM data", caller);
        return -1;
    }
    buffer.data->cmd = ETHTOOL_SEEPROM;
    buffer.data->magic = magic;
    buffer.data->offset = offset;
    buffer.data->len = length;
    std::memcpy(buffer.data->data, src, length);
    if (ethtool_request(name, buffer.data) != 0) {
        eventlog("%s: Cannot set EEPROM data", caller);
        return -1;
    }
    return 0;
}

int ethernet_is_wireless(const char* ifname)
{
    assert(strlen(ifname) < IFNAMSIZ);
    if (std::strcmp(ifname, "wlan0") == 0)
        return 1;
    char logical[64];
    std::snprintf(logical, sizeof logical, "/sys/class/net/%s/wireless", ifname);
    struct stat st;
    return stat(kvpath::sysroot_path(logical).c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

int ethernet_get_speed(void)
{
    eventlog_die("ethernet-tools: get speed not implemented\n");
}

const char* ethernet_get_speed_string(void)
{
    eventlog_die("ethernet-tools: get speed not implemented\n");
}

} // extern "C"
