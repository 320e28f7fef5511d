// The FPGA's top-level control and status block: chip id with its read
// strobe, the sensor interface enable and the pipelines' running bit.
// Seam: its block of the register bus in "/dev/mem", and the port writes to
// its system control register (`port_write`).
//
// The chip id registers and their ready bit read clear until a strobe (the
// strobe bit written set, then clear) latches the id. The strobe lasts two
// register writes and so is never seen in shared memory: only a port write
// shows it. Drivers in another process cannot send one, so a board built
// with `pulses_unseen` latches the id at power-on instead.
#pragma once

#include <cstdint>

#include "board/mapped_file.h"
#include "board/model.h"

namespace board {

class TopLevel : public Model {
public:
    static constexpr uint64_t CHIP_ID = 0x0000'5A17'2024'0907;
    static constexpr uint32_t SYSTEM_CONTROL = 0x04;

    // `stuck`: the chip never reports its id ready, as an unprogrammed FPGA.
    TopLevel(const MappedRegion& bus, bool stuck, bool pulses_unseen);
    void step(SimTime now) override;
    // A write to the system control register at `offset` from the bus base.
    void port_write(uint32_t offset, uint32_t value);

    bool pipelines_running() const;
    bool sensor_interface_enabled() const;

private:
    void latch_chip_id();

    const MappedRegion& bus_;
    bool stuck_;
    bool latched_ = false;
    bool strobe_high_ = false;
};

} // namespace board
