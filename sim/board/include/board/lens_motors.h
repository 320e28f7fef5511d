// The lens motors focus0..3 and iris0..3 as their kernel driver shows them.
// Seam: a device-operations backend (`devops()`), to be installed in the
// motor driver in place of the system calls.
//
// A motor moves towards its target at a fixed speed in simulated time,
// within its limits (a target beyond them stops at the limit), and its
// descriptor reads as readable once the move is done. A poll that has to
// wait advances the board's clock instead of sleeping, by at most its
// timeout, so a driver's wait takes no real time.
#pragma once

#include <poll.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "board/model.h"

struct kv_devops;

namespace board {

class LensMotors : public Model {
public:
    // Driver units per second.
    static constexpr int SPEED = 2000;
    // Focus steps; the lenses are sharp between about 100 and 177.
    static constexpr int FOCUS_MIN = 0;
    static constexpr int FOCUS_MAX = 255;
    static constexpr int IRIS_MIN = 0;
    static constexpr int IRIS_MAX = 800; // closed

    // `advance` brings the whole board to a later time.
    explicit LensMotors(std::function<void(SimTime)> advance);
    ~LensMotors() override;
    void step(SimTime now) override;

    const kv_devops* devops() const;

    int position(const std::string& name) const;
    bool moving(const std::string& name) const;
    // A motor whose moves never end: it stays busy and never readable.
    void stick(const std::string& name);
    // A motor whose device node is missing.
    void remove(const std::string& name);
    int open_descriptors() const;

    // The backend's calls, through the table.
    int open(const char* path);
    int close(int fd);
    int ioctl(int fd, unsigned long request, void* arg);
    int poll(::pollfd* fds, unsigned long count, int timeout_ms);

private:
    struct Motor {
        int min = 0;
        int max = 0;
        double position = 0;
        int target = 0;
        int force = 100;
        bool stuck = false;
        bool present = true;
    };
    bool done(const Motor& motor) const;
    Motor* motor_of(int fd);

    std::function<void(SimTime)> advance_;
    mutable std::recursive_mutex mutex_;
    std::map<std::string, Motor> motors_;
    std::map<int, std::string> open_;
    int next_fd_ = 1000;
    SimTime now_{0};
    void* table_;
};

} // namespace board
