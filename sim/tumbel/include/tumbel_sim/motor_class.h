// The kernel's motor-class driver with its five motors (focus, iris, pan,
// tilt, zoom): one device node "/dev/<name>" per motor, answering the
// driver's requests with their exact reply sizes, and one attribute
// directory "/sys/class/motor/<name>" of decimal text files.
// Seam: a device-operations backend (`ops()`) for the physical motor
// driver, and files under the system root.
//
// A powered motor moves towards its target at the speed of the profile it
// was started with (units per second), on simulated time, within its range.
// Its node reads as readable once the move is done; the driver gives up a
// move that outlasts the "timeout" attribute (10 ms units) and reports it
// as an error; a removed motor's open descriptors report a hang-up. A poll
// that has to wait advances the board instead of sleeping, so a caller in
// the same process (a test, a stand-in camera) waits no real time. Outside a
// Board it works alone: give it a function that steps it (and whatever else
// shares its clock) to a later time, and install `ops()` as the physical
// motor driver's device operations. One thread drives its time.
#pragma once

#include <poll.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "board/device_backend.h"
#include "board/model.h"

namespace tumbel_sim {

class MotorClass : public board::Model, public board::DeviceBackend {
public:
    static constexpr const char* CLASS_DIR = "/sys/class/motor";

    // The driver's request numbers (type '3'), written out as the board's
    // kernel has them; several that return data are encoded as write-only.
    enum Request : unsigned long {
        GET_RANGE = 0x80043300,
        GET_CURRENTPOS = 0x80043301,
        GET_MAXSPEED = 0x80043302,
        IS_MOVING = 0x80043303,
        MOVE_TO_DIR = 0x40043304,
        MOVE_TO_POS = 0x40043305,
        STOP = 0x00003306,
        FLIP = 0x00003307,
        CALIBRATE = 0x00003308,
        FLIP_HWDIR = 0x00003309,
        SET_RANGE = 0x4004330A,
        TEST_GOTO_PI = 0xC048330B,
        SET_SPEED_PROFILE = 0x4004330C,
        GET_SPEED_PROFILE = 0x4004330D,
        SET_PARAM = 0x4004330E,
        GET_PARAM = 0x4004330F,
        POWER_ON = 0x00003310,
        POWER_OFF = 0x00003311,
        SUBSCRIBE_EVENT = 0x40043312,
        UNSUBSCRIBE_EVENT = 0x40043313,
        WAIT_FOR_EVENT = 0x80043314,
        WRITE_REG = 0x40043315,
        READ_REG = 0x40043316,
        SET_FORCE = 0x40043317,
        GET_FORCE = 0x80043318,
        GET_OUTER_RANGE = 0x80043319,
    };

    struct Limits {
        int min;
        int max;
        int initpos;
        uint8_t maxspeed;
        int speed_step; // units per second added per speed index
    };

    // `advance` brings the whole board to a later time.
    explicit MotorClass(std::function<void(board::SimTime)> advance);
    void step(board::SimTime now) override;

    static std::vector<std::string> names();
    static Limits limits(const std::string& name);
    int position(const std::string& name) const;
    int target(const std::string& name) const;
    bool moving(const std::string& name) const;
    bool powered(const std::string& name) const;
    int reg(const std::string& name, int number) const;
    std::pair<int, int> speed_profile(const std::string& name, int index) const;

    // The drive parameter 0x10180004 (pan and tilt only).
    void set_serial(const std::string& name, uint32_t value);
    // A drive that fails one request (EIO) while refused.
    void refuse(const std::string& name, Request request, bool refused = true);
    // A drive with another number of speeds (profiles for the new ones as
    // for the others).
    void set_maxspeed(const std::string& name, uint8_t maxspeed);
    // A motor that no longer moves; the driver's timeout still ends its moves.
    void stick(const std::string& name);
    // A motor that never moves and never reports, whatever the timeout.
    void wedge(const std::string& name);
    // The device goes away: opens fail, open descriptors hang up.
    void remove(const std::string& name);

private:
    struct Motor {
        Limits limits;
        int outer_min = 0;
        int outer_max = 0;
        double position = 0;
        int target = 0;
        double velocity = 0;
        std::vector<std::pair<int, int>> profiles;
        int force = 0;
        bool powered = false;
        bool subscribed = false;
        int pending_event = 0;
        bool failed = false; // the last move was given up
        bool stuck = false;
        bool wedged = false;
        bool present = true;
        std::set<unsigned long> refused;
        board::SimTime deadline{0};
        std::map<int, int> regs;
        std::map<int, int> selected; // register 52 behind selector 50
        std::map<int, uint32_t> params;
    };

    bool has_node(const std::string& path) const override;
    int request(int fd, const std::string& path, unsigned long number, void* arg) override;
    int wait(struct pollfd* fds, nfds_t count, int timeout_ms) override;
    int ready(struct pollfd* fds, nfds_t count);
    bool done(const Motor& m) const;
    void start_move(const std::string& name, Motor& m, int target, int speed);
    void finish(Motor& m, bool failed);

    std::function<void(board::SimTime)> advance_;
    mutable std::recursive_mutex lock_;
    std::map<std::string, Motor> motors_;
    board::SimTime now_{0};
};

} // namespace tumbel_sim
