// The sensor board's image sensor on "/dev/spidev3.0": each 4-byte write
// message (0x81, address high, address low, value) lands in the sensor's
// register file. Seam: a device-operations backend; the transfer request
// carries pointers into the caller's memory, so it runs in-process.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "board/model.h"
#include "devops/devops.h"

namespace tumbel_sim {

class SpiSensor : public board::Model {
public:
    static constexpr const char* DEVICE = "/dev/spidev3.0";

    SpiSensor();
    ~SpiSensor() override;
    void step(board::SimTime) override {}

    const kv_devops* ops() const { return &ops_; }
    // The sensor's 8-bit register, 0 when never written.
    uint8_t reg(uint16_t address) const;
    // Every byte sent since power-on, message after message.
    std::vector<uint8_t> bytes() const;
    void clear_bytes();
    // The next transfers fail (EIO) while set.
    void set_failing(bool failing);
    bool device_open() const;

private:
    static int open(void* ctx, const char* path, int flags);
    static int close(void* ctx, int fd);
    static int ioctl(void* ctx, int fd, unsigned long request, void* arg);
    static int poll(void* ctx, struct pollfd* fds, nfds_t count, int timeout_ms);
    static ssize_t read(void* ctx, int fd, void* buffer, size_t length);
    static ssize_t write(void* ctx, int fd, const void* buffer, size_t length);

    kv_devops ops_;
    mutable std::mutex lock_;
    int fd_ = -1;
    bool failing_ = false;
    std::map<uint16_t, uint8_t> registers_;
    std::vector<uint8_t> bytes_;
};

} // namespace tumbel_sim
