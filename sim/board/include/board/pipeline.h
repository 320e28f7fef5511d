// One image processing pipeline of the FPGA, or its absence.
// Seam: its group of blocks and its sensor-select word in the register bus
// of "/dev/mem".
//
// A present pipeline counts frames at the frame rate while the pipelines
// run. With shadow registers on, what the drivers write to the crop, roll
// and sensor-select registers is staged: at the next frame the pipeline
// loads it and reports the load done; until then the done bit reads clear.
// The drivers' update pulse lasts two register writes and so is never seen
// in shared memory; a staged value that differs from the loaded one is what
// marks a load as pending. Until the step after the writes, the done bit
// still reads as the last load left it: a test steps the board before it
// asks, and another process gives the simulator a frame. The temporal filter's frame writer and
// reader report the start-up content's CRC while enabled.
//
// An absent pipeline reads 0xbad90305 in every register of its group.
#pragma once

#include <cstdint>
#include <vector>

#include "board/mapped_file.h"
#include "board/model.h"
#include "board/top_level.h"

namespace board {

class Pipeline : public Model {
public:
    Pipeline(const MappedRegion& bus, const TopLevel& top, int index, bool present, SimTime frame_period);
    void step(SimTime now) override;

    bool present() const { return present_; }
    uint32_t frame_counter() const;
    bool load_pending() const { return pending_; }
    // What the pipeline shows: loaded sensor and the current crop registers.
    uint32_t sensor() const;
    uint32_t current_x() const;
    uint32_t current_y() const;
    uint32_t current_zoom() const;

private:
    std::vector<uint32_t> staged() const;
    void on_frame();
    void report_crcs();

    const MappedRegion& bus_;
    const TopLevel& top_;
    int index_;
    bool present_;
    SimTime frame_period_;
    int64_t frames_seen_ = 0;
    std::vector<uint32_t> loaded_;
    bool pending_ = false;
};

} // namespace board
