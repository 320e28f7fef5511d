// The overlay framebuffer ("/dev/fb0") and the register that tells the FPGA
// where the overlay lies in its memory.
// Seam: the "/dev/fb0" file and the address register's page of "/dev/mem".
#pragma once

#include <cstdint>

#include "board/mapped_file.h"
#include "board/model.h"

namespace board {

class Overlay : public Model {
public:
    explicit Overlay(const DeviceFile& mem);
    void step(SimTime) override {}

    uint32_t buffer_address() const;
    // ARGB pixels, 1924 x 1084.
    const uint32_t* pixels() const;

private:
    DeviceFile framebuffer_;
    MappedRegion address_register_;
    MappedRegion pixels_;
};

} // namespace board
