// The lens motors focus0..3 and iris0..3 as their kernel driver shows them.
// Seam: a device-operations backend (`ops()`), to be installed in the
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

#include "board/device_backend.h"
#include "board/model.h"

namespace board {

class LensMotors : public Model, public DeviceBackend {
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
    void step(SimTime now) override;

    int position(const std::string& name) const;
    bool moving(const std::string& name) const;
    // A motor whose moves never end: it stays busy and never readable.
    void stick(const std::string& name);
    // A motor whose device node is missing.
    void remove(const std::string& name);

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
    bool has_node(const std::string& path) const override;
    int request(int fd, const std::string& path, unsigned long request, void* arg) override;
    int wait(::pollfd* fds, nfds_t count, int timeout_ms) override;
    bool done(const Motor& motor) const;
    Motor* motor_of(int fd);

    std::function<void(SimTime)> advance_;
    mutable std::recursive_mutex mutex_;
    std::map<std::string, Motor> motors_;
    SimTime now_{0};
};

} // namespace board
