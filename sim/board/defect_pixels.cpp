/*
 * Simulates finding and hiding defect pixels, separately for the two halves of the picture. step
 * watches the start bits and lets run_pass publish a result once PASS_TIME has gone by; port_write
 * serves reads of the result RAM and fills the correction tables. visible_hot_pixels then tells
 * what the tables leave uncovered. Calibration and picture agree because both take their positions
 * from hot_pixels, which depends on nothing but sensor and side.
 */
#include "board/defect_pixels.h"

#include <algorithm>
#include <string>

#include "board/fpga_map.h"

namespace board {

namespace {

// Half blocks, from the half's base.
constexpr uint32_t CALIBRATION = 0x280;
constexpr uint32_t CORRECTION = 0x300;
constexpr uint32_t CORRECTION_DATA = 0x340;
// Calibration block registers.
constexpr uint32_t CONTROL = 0x00;
constexpr uint32_t VALUE = 0x04;
constexpr uint32_t UPPER_COUNT = 0x08;
constexpr uint32_t LOWER_COUNT = 0x0C;
constexpr uint32_t STATUS = 0x14;
constexpr uint32_t WAIT_B = 0x1C;
constexpr uint32_t RAM_ADDRESS = 0x20;
constexpr uint32_t RAM_DATA = 0x24;
constexpr uint32_t START = 1u << 0;
constexpr uint32_t LOWER = 1u << 1;
constexpr uint32_t RAM_STROBE = 1u << 2;
constexpr uint32_t PASS_DONE = 1u << 1;
// Correction block registers.
constexpr uint32_t CORRECTION_ON = 1u << 0;
constexpr uint32_t TABLE_ADDRESS = 0x04;
constexpr size_t TABLE_SIZE = 2048;

constexpr uint32_t GAIN_CODE_MAX = 1957;

} // namespace

DefectPixels::DefectPixels(const MappedRegion& bus, const Sensors& sensors, const LensMotors& motors)
    : bus_(bus), sensors_(sensors), motors_(motors)
{
    // Tables start as all ones, a value hot_pixels does not produce, so an unwritten entry hides
    // nothing.
    for (auto& pipeline : tables_)
        for (auto& table : pipeline)
            table.assign(TABLE_SIZE, 0xFFFFFFFF);
}

std::vector<uint32_t> DefectPixels::hot_pixels(int sensor, int side)
{
    std::vector<uint32_t> positions;
    // Shared by every sensor: one union entry each.
    positions.push_back(1000u + static_cast<uint32_t>(side));
    positions.push_back(HALF_POSITIONS + 77u);
    // Sensor 2, side 1 gets 12 + 6 + 1 = 19 computed positions on top of the two shared ones,
    // before duplicates are dropped.
    const int count = 12 + 3 * sensor + side;
    for (int k = 0; k < count; ++k)
        positions.push_back((static_cast<uint32_t>(k) * 389'993u + static_cast<uint32_t>(sensor) * 7919u +
                             static_cast<uint32_t>(side) * 31u) %
                            (2 * HALF_POSITIONS));
    // unique removes only neighbouring duplicates, so the sort has to come first. It also puts the
    // positions of the upper half ahead of those of the lower.
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    return positions;
}

uint32_t DefectPixels::block_base(int ipp, int side, uint32_t block) const
{
    return fpga::ipp_group(ipp) + (side ? fpga::ipp::EAST : fpga::ipp::WEST) + block;
}

void DefectPixels::step(SimTime now)
{
    // A start written since the last step began no later than that step.
    const SimTime before = now_;
    now_ = now;
    for (int side = 0; side < 2; ++side) {
        Block& block = calibration_[static_cast<size_t>(side)];
        // Calibration exists in pipeline group 0 alone; the correction tables exist for both
        // groups.
        const uint32_t base = block_base(0, side, CALIBRATION);
        bus_.write(base + WAIT_B, 2);
        const uint32_t control = bus_.read(base + CONTROL);
        // Dropping the start bit abandons a pass that is still running and clears the done status,
        // which readies the block for the next start.
        if (!(control & START)) {
            block.started = block.done = false;
            bus_.write(base + STATUS, 0);
            continue;
        }
        // A start with the other half selected is a new pass even when the
        // start bit was never seen low in between.
        const bool lower = control & LOWER;
        if (!block.started || lower != block.lower) {
            block.started = true;
            block.done = false;
            block.lower = lower;
            // With steps at 10 and 20, a start first seen at 20 counts from 10. A pass of 10 or
            // less then completes within that same step.
            block.start = before;
            bus_.write(base + STATUS, 0);
        }
        if (!block.done && now - block.start >= PASS_TIME) {
            block.done = true;
            run_pass(side, block);
        }
    }
}

void DefectPixels::run_pass(int side, Block& block)
{
    const uint32_t base = block_base(0, side, CALIBRATION);
    const bool lower = bus_.read(base + CONTROL) & LOWER;
    const int sensor = static_cast<int>(bus_.read(fpga::SENSOR_SELECT) & 3);
    // Register 10 is the high byte and register 9 the low one: 0x07 and 0xA5 give 0x7A5, which is
    // 1957, the code the dark test asks for.
    const int gain = sensors_.reg(sensor, 10) << 8 | sensors_.reg(sensor, 9);
    // Real defects are found only in a dark picture: iris at its end position, gain at the maximum
    // code and the sensor powered. If one of these is missing, the pass still completes but
    // reports positions from the scene.
    const bool dark = motors_.position("iris" + std::to_string(sensor)) >= LensMotors::IRIS_MAX &&
                      gain == static_cast<int>(GAIN_CODE_MAX) && sensors_.powered(sensor);

    std::vector<uint32_t> found;
    const uint32_t from = lower ? HALF_POSITIONS : 0;
    if (dark) {
        // The range is half open, so a position equal to HALF_POSITIONS belongs to the lower pass
        // and no position is reported by both.
        for (uint32_t p : hot_pixels(sensor, side))
            if (p >= from && p < from + HALF_POSITIONS)
                found.push_back(p);
    } else {
        // Scene positions are evenly spaced from the start of the half: from, from + 4099, from +
        // 8198 and so on.
        for (int k = 0; k < SCENE_POSITIONS; ++k)
            found.push_back(from + static_cast<uint32_t>(k) * 4099u);
    }
    // The upper pass starts the RAM; the lower pass adds to it.
    if (!lower)
        block.ram.clear();
    // Positions beyond RAM_SIZE are dropped, though the count register below still gives the full
    // number found.
    for (uint32_t p : found)
        if (block.ram.size() < RAM_SIZE)
            block.ram.push_back(p);
    // For sensor 2 in the lower pass this is 0xA000 + 32 + 1 = 0xA021.
    bus_.write(base + VALUE, static_cast<uint32_t>(0xA000 + sensor * 16 + (lower ? 1 : 0)));
    bus_.write(base + (lower ? LOWER_COUNT : UPPER_COUNT), static_cast<uint32_t>(found.size()));
    // The done bit goes up last, so software that polls it finds the value, count and RAM already
    // in place.
    bus_.write(base + STATUS, PASS_DONE);
}

void DefectPixels::port_write(uint32_t offset, uint32_t value)
{
    for (int side = 0; side < 2; ++side) {
        const uint32_t calibration = block_base(0, side, CALIBRATION);
        // The strobe copies the entry at the current RAM_ADDRESS into RAM_DATA, so the address
        // must be written first. An address past the last entry reads as all ones.
        if (offset == calibration + CONTROL && (value & RAM_STROBE)) {
            const Block& block = calibration_[static_cast<size_t>(side)];
            const uint32_t address = bus_.read(calibration + RAM_ADDRESS);
            bus_.write(calibration + RAM_DATA, address < block.ram.size() ? block.ram[address] : 0xFFFFFFFF);
        }
        for (int ipp = 0; ipp < 2; ++ipp) {
            if (offset != block_base(ipp, side, CORRECTION_DATA))
                continue;
            // The data write is what stores an entry, at the address the register holds at that
            // moment. Addresses from TABLE_SIZE up are ignored.
            const uint32_t address = bus_.read(block_base(ipp, side, CORRECTION) + TABLE_ADDRESS);
            if (address < TABLE_SIZE)
                tables_[static_cast<size_t>(ipp)][static_cast<size_t>(side)][address] = value;
        }
    }
}

std::vector<uint32_t> DefectPixels::visible_hot_pixels(int ipp) const
{
    const int sensor = static_cast<int>(bus_.read(fpga::SENSOR_SELECT + 4 * static_cast<uint32_t>(ipp)) & 3);
    std::vector<uint32_t> visible;
    for (int side = 0; side < 2; ++side) {
        const bool on = bus_.read(block_base(ipp, side, CORRECTION)) & CORRECTION_ON;
        const auto& table = tables_[static_cast<size_t>(ipp)][static_cast<size_t>(side)];
        // A pixel is hidden only if correction is on for its half and its exact position is in
        // that half's table. Switching correction off leaves the table contents alone.
        for (uint32_t p : hot_pixels(sensor, side))
            if (!on || std::find(table.begin(), table.end(), p) == table.end())
                visible.push_back(p);
    }
    return visible;
}

uint32_t DefectPixels::correction_entry(int ipp, int side, uint32_t address) const
{
    // at makes a bad pipeline, side or address throw std::out_of_range.
    return tables_.at(static_cast<size_t>(ipp)).at(static_cast<size_t>(side)).at(address);
}

} // namespace board
