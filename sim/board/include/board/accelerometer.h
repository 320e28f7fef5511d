// The LIS3DH accelerometer on the IIO bus, named "accelerometer" by its
// device-tree node. The tilt is set by the test or scenario; the raw files
// then read the gravity vector of that tilt at 1000 counts per g.
// Seam: files under the system root.
#pragma once

#include <string>

#include "board/model.h"

namespace board {

class Accelerometer : public Model {
public:
    static constexpr const char* SYSPATH = "/sys/bus/iio/devices/iio:device0";
    static constexpr int COUNTS_PER_G = 1000;

    Accelerometer();
    void step(SimTime) override {}

    // Roll about the lens axis and pitch of the lens, in degrees: gravity
    // (cos p sin r, cos p cos r, sin p). Level and upright is (0, 0);
    // upside down is roll 180.
    void set_tilt(double roll, double pitch);
    // Raw counts as the chip reports them.
    void set_raw(double x, double y, double z);
    // An axis file that can no longer be read (the chip went away).
    void fail_reads();
    // What discovery wrote to the chip's settings ("" before it ran).
    std::string attribute(const std::string& name) const;
};

} // namespace board
