// One image processing pipeline of the FPGA, or its absence.
// Seam: its group of blocks and its sensor-select word in the register bus
// of "/dev/mem".
//
// A present pipeline counts frames at the frame rate while the pipelines
// run. With shadow registers on, what the drivers write to the crop, roll
// and sensor-select registers is staged: an update pulse (the update or
// freeze-and-update bit written set, then clear) makes the pipeline load it
// at the next frame and report the load done; until then the done bit reads
// clear. The pulse lasts two register writes and so is never seen in shared
// memory: it reaches the model as port writes (`port_write`). Drivers in
// another process cannot send those, so a board built with `pulses_unseen`
// takes a staged value that differs from the loaded one as the pulse. The
// temporal filter's frame writer and reader report the start-up content's
// CRC while enabled.
//
// The picture: the pipeline's west and east halves scale the sensor's
// colour channels by their digital gains (unity out of reset). Output pixel
// (u, v) of the 1924 x 1084 output shows input pixel `source_of(u, v)`,
// through the crop engine's current centre and zoom and the loaded roll of
// the roll block.
//
// An absent pipeline reads 0xbad90305 in every register of its group.
#pragma once

#include <cstdint>
#include <vector>

#include "board/mapped_file.h"
#include "board/model.h"
#include "board/top_level.h"
#include "scene/scene.h"

namespace board {

class Pipeline : public Model {
public:
    static constexpr double OUTPUT_WIDTH = 1924, OUTPUT_HEIGHT = 1084;
    static constexpr double INPUT_WIDTH = 5056, INPUT_HEIGHT = 2916;

    struct Point {
        double x = 0;
        double y = 0;
    };

    Pipeline(const MappedRegion& bus, const TopLevel& top, int index, bool present, SimTime frame_period,
             bool pulses_unseen);
    void step(SimTime now) override;
    // A write to a register at `offset` from the bus base.
    void port_write(uint32_t offset, uint32_t value);

    bool present() const { return present_; }
    uint32_t frame_counter() const;
    bool load_pending() const { return pending_; }
    // What the pipeline shows: loaded sensor and the current crop registers.
    uint32_t sensor() const;
    uint32_t current_x() const;
    uint32_t current_y() const;
    uint32_t current_zoom() const;
    // The loaded roll in degrees, positive clockwise.
    double roll_degrees() const;
    // The input pixel that output pixel (u, v) shows.
    Point source_of(double u, double v) const;
    // The output colour of a pixel whose sensor read `raw` (12-bit camera
    // RGB, black level included), in half 0 (west) or 1 (east).
    scene::Colour render(const scene::Colour& raw, int half) const;

private:
    std::vector<uint32_t> staged() const;
    void on_frame();
    void report_crcs();

    const MappedRegion& bus_;
    const TopLevel& top_;
    int index_;
    bool present_;
    SimTime frame_period_;
    bool pulses_unseen_;
    uint32_t pulse_bits_high_ = 0;
    int64_t frames_seen_ = 0;
    std::vector<uint32_t> loaded_;
    bool pending_ = false;
};

} // namespace board
