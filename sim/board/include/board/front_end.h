// Sensor 0's front-end control block, whose register also drives the camera
// LED.
// Seam: its block of the register bus in "/dev/mem".
#pragma once

#include "board/mapped_file.h"
#include "board/model.h"

namespace board {

class FrontEnd : public Model {
public:
    explicit FrontEnd(const MappedRegion& bus) : bus_(bus) {}
    void step(SimTime) override {}

    bool camera_led() const;

private:
    const MappedRegion& bus_;
};

} // namespace board
