// The four sensor boards behind their front ends: power through the hardware
// monitor, a register file per sensor fed by the front end's SPI master, the
// mirror registers, the test-pattern CRCs and the SLVS interrupt capture.
// Seams: the front-end groups in the register bus of "/dev/mem", and the
// files under the system root: "/run/hwconfig/has_sensor_N" for each fitted
// board, "/run/hwconfig/id_sbN_status" and the hwmon attributes "power_sbN"
// and "power_sbN_1V8_s_mV".
//
// The SPI FIFO is one register written four times per command, so shared
// memory keeps only the last byte: the bytes reach a sensor through
// `spi_fifo_byte`, which a test wires to the driver's FIFO writer. A board
// switched on through "power_sbN" reports 1.8 V and power good
// POWER_SETTLE later; switched off, its registers return to zero. The
// interrupt capture is write-one-to-clear: a written 0x2046 clears it at the
// next step.
//
// A front end streams only after its whole enable sequence: its enable bit
// (set at power-on) seen low and then high again while its board has power, the sensor
// interface enabled in the top-level block, and 400 written to its register
// +0x24, besides the streaming bits of its control register. A board built
// with `pulses_unseen` takes the enable bit as a level, since the driver's
// low phase of a microsecond falls between two steps of a wall-clock run.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "board/mapped_file.h"
#include "board/model.h"
#include "board/top_level.h"

namespace board {

class Sensors : public Model {
public:
    static constexpr SimTime POWER_SETTLE{std::chrono::milliseconds(20)};
    static constexpr uint32_t CRC_VERTICAL = 0xBAF406A0;
    static constexpr uint32_t CRC_BLACK = 0;
    // What the CRC registers read while no pattern arrives.
    static constexpr uint32_t CRC_NO_DATA = 0xFFFFFFFF;

    struct Command {
        SimTime at;
        uint8_t page;
        uint16_t reg;
        uint8_t value;
    };

    Sensors(const MappedRegion& bus, const TopLevel& top, unsigned fitted_mask, bool pulses_unseen);
    void step(SimTime now) override;

    // One byte written to sensor `index`'s SPI command FIFO.
    void spi_fifo_byte(int index, uint8_t byte);

    bool fitted(int index) const;
    bool powered(int index) const;
    // The sensor's register on its one page (129).
    uint8_t reg(int index, uint16_t reg) const;
    // What the sensor's exposure registers make of its pixels: the analogue
    // gain of its gain code (-9.54 dB at code 0) and the integration time of
    // its shutter count, read out at the rate its front end runs.
    double gain_db(int index) const;
    double integration_ms(int index) const;
    std::vector<Command> commands(int index) const;
    void clear_commands();

    // Faults a test can cause.
    void break_lanes(int index, bool broken = true);
    void stick_spi(int index, bool stuck = true);
    // Raises interrupt-capture bits once, as a link fault would.
    void raise_capture(int index, uint32_t bits);

private:
    struct Sensor {
        bool fitted = false;
        bool powered = false;
        bool want_power = false;
        SimTime switched{0};
        std::array<uint8_t, 2048> regs{};
        uint8_t pending[4] = {};
        int pending_count = 0;
        std::vector<Command> commands;
        bool lanes_broken = false;
        bool spi_stuck = false;
        uint32_t raise = 0;
        // The enable pulse: its low phase seen, then its rising edge.
        bool enable_low_seen = false;
        bool enabled = false;
    };
    void follow_enable(int index, Sensor& sensor);
    void update_registers(int index, Sensor& sensor);

    const MappedRegion& bus_;
    const TopLevel& top_;
    bool pulses_unseen_;
    mutable std::mutex mutex_;
    std::array<Sensor, 4> sensors_;
    SimTime now_{0};
};

} // namespace board
