// The sensors' defect pixels as the pipelines' defect-pixel blocks see them.
// Seam: the calibration, correction and correction-data blocks of each
// pipeline group in the register bus of "/dev/mem"; the RAM address strobe
// and the correction table's ports are port registers (`port_write`).
//
// Each sensor has a fixed set of hot pixels, some of them shared with the
// other sensors. A calibration pass started on IPP 0 finds, after PASS_TIME,
// the hot pixels of the sensor IPP 0 shows in that pass's half of the image
// (upper or lower), provided the sensor's iris is closed and its gain is at
// the maximum; in a lit scene at lower gain it finds SCENE_POSITIONS bright
// pixels instead. The calibration RAM keeps at most 512 positions. A
// pipeline's frame shows each hot pixel of its sensor that its correction
// table, when on, does not list.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "board/lens_motors.h"
#include "board/mapped_file.h"
#include "board/model.h"
#include "board/sensors.h"

namespace board {

class DefectPixels : public Model {
public:
    static constexpr SimTime PASS_TIME{std::chrono::milliseconds(400)};
    static constexpr uint32_t HALF_POSITIONS = 1944 * 2544;
    static constexpr int SCENE_POSITIONS = 600;
    static constexpr size_t RAM_SIZE = 512;

    DefectPixels(const MappedRegion& bus, const Sensors& sensors, const LensMotors& motors);
    void step(SimTime now) override;
    void port_write(uint32_t offset, uint32_t value);

    // Hot pixels of sensor `sensor` in image half `side` (0 west, 1 east),
    // ascending.
    static std::vector<uint32_t> hot_pixels(int sensor, int side);
    // Hot pixels visible in pipeline `ipp`'s frame, both halves.
    std::vector<uint32_t> visible_hot_pixels(int ipp) const;
    // A correction table entry as loaded.
    uint32_t correction_entry(int ipp, int side, uint32_t address) const;

private:
    struct Block {
        bool started = false;
        bool done = false;
        bool lower = false;
        SimTime start{0};
        std::vector<uint32_t> ram;
    };
    void run_pass(int side, Block& block);
    uint32_t block_base(int ipp, int side, uint32_t block) const;

    const MappedRegion& bus_;
    const Sensors& sensors_;
    const LensMotors& motors_;
    std::array<Block, 2> calibration_;
    std::array<std::array<std::vector<uint32_t>, 2>, 2> tables_;
    SimTime now_{0};
};

} // namespace board
