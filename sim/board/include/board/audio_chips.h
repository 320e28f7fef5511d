// The audio chips on I2C bus 1 ("/dev/i2c-1"): the PCM9211 receiver at 0x40
// and the TAS5766 amplifiers at 0x4D and 0x4C, whose register 0 selects the
// page the other registers belong to. SMBus byte-data transfers of
// <linux/i2c-dev.h> and <linux/i2c.h> reach their register files.
// Seam: device-operations backend.
#pragma once

#include <array>
#include <cerrno>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "board/device_backend.h"
#include "board/model.h"

namespace board {

struct I2cChip {
    bool paged = false;
    uint8_t page = 0;
    std::map<int, std::array<uint8_t, 256>> pages; // page 0 only for unpaged chips
    // Transfers answered with this error from the n-th on (0: never), counted
    // from 1 over all transfers to this chip.
    int fail_from = 0;
    int fail_errno = EIO;
    int transfers = 0;
    // Writes in order: (page, register, value).
    std::vector<std::array<int, 3>> writes;

    uint8_t get(int page_number, int reg) { return pages[page_number][static_cast<size_t>(reg)]; }
};

class AudioChips : public Model, public DeviceBackend {
public:
    static constexpr int PCM9211 = 0x40;
    static constexpr int AMP1 = 0x4D;
    static constexpr int AMP2 = 0x4C;

    AudioChips();
    void step(SimTime) override {}

    I2cChip& chip(int address) { return chips_.at(address); }
    // Takes a chip off the bus.
    void remove(int address) { chips_.erase(address); }

private:
    bool has_node(const std::string& path) const override { return path == "/dev/i2c-1"; }
    int request(int fd, const std::string& path, unsigned long request, void* arg) override;
    void closed(int fd) override { slave_.erase(fd); }

    std::map<int, I2cChip> chips_;
    std::map<int, int> slave_; // descriptor -> chip address
};

} // namespace board
