// The FPGA's interrupt wrapper, a UIO device named "uio_wrapper_interrupts":
// reads give 12-byte records (sequence number, rising-edge and falling-edge
// status words), writes take 12-byte enable records (1 or 0, rising bits,
// falling bits), and poll reports a pending record. The current enable
// sets are the int_dispatcher's sysfs files, rewritten in place.
// Seam: a device-operations backend for the dispatcher, and files under the
// system root.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "board/model.h"
#include "devops/devops.h"

namespace tumbel_sim {

class Interrupts : public board::Model {
public:
    static constexpr const char* NAME = "uio_wrapper_interrupts";
    static constexpr const char* RISING_FILE = "/sys/devices/platform/int_dispatcher.0/m00304_irq_en_risingedge";
    static constexpr const char* FALLING_FILE = "/sys/devices/platform/int_dispatcher.0/m00304_irq_en_fallingedge";

    struct EnableRecord {
        uint32_t enable;
        uint32_t rising;
        uint32_t falling;
        bool operator==(const EnableRecord&) const = default;
    };

    explicit Interrupts(int number);
    ~Interrupts() override;
    void step(board::SimTime) override {}

    const kv_devops* ops() const { return &ops_; }

    // Edges on the interrupt inputs: a record of the enabled ones, when any,
    // with the next sequence number. True when a record was queued.
    bool raise(uint32_t rising, uint32_t falling = 0);
    // A record exactly as given, enabled or not.
    void inject(uint32_t sequence, uint32_t rising, uint32_t falling);
    // The next read fails, as a broken driver would.
    void fail_next_read();
    // Waits (at most `cap` of real time) until the dispatcher has taken
    // every queued record and is back in poll, its deliveries done; true at
    // once when the device is not open. A model that raises an edge uses it
    // so that the next driver check on simulated time sees the delivery.
    bool wait_delivered(std::chrono::milliseconds cap = std::chrono::seconds(10));

    uint32_t rising_enabled() const;
    uint32_t falling_enabled() const;
    std::vector<EnableRecord> enable_writes() const;
    bool device_open() const;

private:
    static int open(void* ctx, const char* path, int flags);
    static int close(void* ctx, int fd);
    static int ioctl(void* ctx, int fd, unsigned long request, void* arg);
    static int poll(void* ctx, struct pollfd* fds, nfds_t count, int timeout_ms);
    static ssize_t read(void* ctx, int fd, void* buffer, size_t length);
    static ssize_t write(void* ctx, int fd, const void* buffer, size_t length);

    void queue_locked(uint32_t sequence, uint32_t rising, uint32_t falling);
    void publish_enables_locked();

    kv_devops ops_;
    mutable std::mutex lock_;
    std::string device_;
    int fd_ = -1; // an eventfd counting queued records
    std::deque<std::array<uint32_t, 3>> records_;
    uint32_t sequence_ = 0;
    uint32_t rising_ = 0;
    uint32_t falling_ = 0;
    bool fail_read_ = false;
    bool polling_ = false; // the reader waits in poll
    std::condition_variable idle_;
    std::vector<EnableRecord> writes_;
};

} // namespace tumbel_sim
