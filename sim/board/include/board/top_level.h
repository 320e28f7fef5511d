// The FPGA's top-level control and status block: chip id with its read
// strobe, and the pipelines' running bit.
// Seam: its block of the register bus in "/dev/mem".
#pragma once

#include <cstdint>

#include "board/mapped_file.h"
#include "board/model.h"

namespace board {

class TopLevel : public Model {
public:
    static constexpr uint64_t CHIP_ID = 0x0000'5A17'2024'0907;

    // `stuck`: the chip never reports its id ready, as an unprogrammed FPGA.
    TopLevel(const MappedRegion& bus, bool stuck);
    void step(SimTime now) override;

    bool pipelines_running() const;

private:
    const MappedRegion& bus_;
    bool stuck_;
};

} // namespace board
