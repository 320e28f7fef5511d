/*
 * Simulates one image pipeline of the FPGA through its registers on the shared bus. Drivers write
 * staged values, and a frame copies them into loaded_ when shadowing is off or a load is pending.
 * port_write() notes a load request from a register write, while step() can infer one from the
 * registers, runs the frames that have come due and refreshes the CRCs. The crop position moves
 * frame by frame from loaded_, and source_of() and render() give the picture code the resulting
 * geometry and gains.
 */
#include "board/pipeline.h"

#include <algorithm>
#include <cmath>

#include "board/fpga_map.h"

namespace board {

namespace {

using namespace fpga::ipp;

constexpr uint32_t SHADOW_ON = 1u << 0;
constexpr uint32_t UPDATE = 1u << 1;
constexpr uint32_t FREEZE_AND_UPDATE = 1u << 2;
constexpr uint32_t LOAD_DONE = 1u << 1;
constexpr uint32_t ENABLE = 1u << 0;

// Registers of a group that only take effect at a shadow-register load.
constexpr uint32_t shadowed[] = {
    DZOOM + 0x00, DZOOM + 0x14, DZOOM + 0x18,       DZOOM + 0x1C,       DZOOM + 0x24,       DZOOM + 0x28, DZOOM + 0x2C,
    DZOOM + 0x34, DZOOM + 0x38, DZOOM + 0x3C,       DZOOM + 0x44,       DZOOM + 0x48,       DZOOM + 0x4C, ROLL + 0x00,
    ROLL + 0x04,  ROLL + 0x08,  FRAMEBUFFER + 0x38, FRAMEBUFFER + 0x3C, FRAMEBUFFER + 0x40,
};
// Positions in `shadowed` and in the loaded copy.
constexpr size_t LOADED_ZOOM_TARGET = 1, LOADED_ZOOM_STEP = 2, LOADED_ZOOM_RAMP = 3;
constexpr size_t LOADED_X_TARGET = 4, LOADED_Y_TARGET = 7;
constexpr size_t LOADED_ROLL_SINE = 13, LOADED_ROLL_NEGATIVE = 15;
// One past the shadowed registers: staged() appends the sensor selection last.
constexpr size_t LOADED_SENSOR = std::size(shadowed);
static_assert(shadowed[LOADED_ROLL_SINE] == fpga::ipp::ROLL_SINE_TERM);
static_assert(shadowed[LOADED_ROLL_NEGATIVE] == fpga::ipp::ROLL_IS_NEGATIVE);

constexpr uint32_t CURRENT_ZOOM = DZOOM + 0x20;
constexpr uint32_t CURRENT_X = DZOOM + 0x30;
constexpr uint32_t CURRENT_Y = DZOOM + 0x40;
constexpr uint32_t FRAME_COUNTER = FRAMEBUFFER + 0x18;

// Start-up CRCs of the temporal filter's memory path, west and east.
constexpr uint32_t crc[2] = {0x1E0A, 0xEAB5};

// One axis of the crop engine: a ramping axis moves by its step per frame,
// another jumps to its target.
uint32_t advance(uint32_t current, uint32_t target, uint32_t step, bool ramp)
{
    // A ramp with step 0 also jumps, as it would otherwise never arrive.
    if (!ramp || step == 0)
        return target;
    // From 100 to 130 in steps of 20 the values are 120, then 130. Going down, a step larger than
    // the current value counts as reaching 0, because the unsigned subtraction would wrap.
    if (current < target)
        return std::min(target, current + step);
    return current > target ? std::max(target, current > step ? current - step : 0) : current;
}

} // namespace

Pipeline::Pipeline(const MappedRegion& bus, const TopLevel& top, int index, bool present, SimTime frame_period,
                   bool pulses_unseen)
    : bus_(bus), top_(top), index_(index), present_(present), frame_period_(frame_period), pulses_unseen_(pulses_unseen)
{
    const uint32_t group = fpga::ipp_group(index_);
    // An absent pipeline leaves loaded_ empty, which sensor() and roll_degrees() test for.
    if (!present_) {
        bus_.fill(group, fpga::IPP_GROUP_SPAN, fpga::ABSENT);
        return;
    }
    bus_.write(group + FRAMEBUFFER + 0x20, 1084);
    bus_.write(group + FRAMEBUFFER + 0x24, 1924);
    bus_.write(group + STATUS, LOAD_DONE);
    // The digital gains come out of reset at unity.
    for (uint32_t half : {WEST, EAST})
        for (uint32_t channel = 0; channel < 3; ++channel)
            bus_.write(group + half + DIGITAL_GAIN + 4 * channel, 1024);
    // Taken after the reset values are written, so that step() does not mistake the start-up state
    // for a driver's change.
    loaded_ = staged();
}

// The order of the values is that of `shadowed`, and the LOADED_ positions depend on it.
std::vector<uint32_t> Pipeline::staged() const
{
    const uint32_t group = fpga::ipp_group(index_);
    std::vector<uint32_t> values;
    values.reserve(std::size(shadowed) + 1);
    for (uint32_t offset : shadowed)
        values.push_back(bus_.read(group + offset));
    values.push_back(bus_.read(fpga::SENSOR_SELECT + 4 * static_cast<uint32_t>(index_)));
    return values;
}

void Pipeline::step(SimTime now)
{
    const uint32_t group = fpga::ipp_group(index_);
    if (!present_) {
        // A register of a block the design lacks keeps reading the marker,
        // whatever a driver wrote to it.
        bus_.fill(group, fpga::IPP_GROUP_SPAN, fpga::ABSENT);
        return;
    }
    // Whole frames since time zero. With a 20 ms period, a step to 65 ms gives 3, and if one frame
    // has been seen, on_frame() runs twice. Frames that pass while the pipelines are stopped are
    // counted but not run, so a later start does not replay them.
    const int64_t frames = now / frame_period_;
    const bool running = top_.pipelines_running();
    const uint32_t shadow = bus_.read(group + SHADOW_CONTROL);
    if (running && (shadow & SHADOW_ON)) {
        // When pulses cannot be seen, a request bit that is still set, or a staged value that
        // differs from the loaded one, stands for the pulse.
        if (pulses_unseen_ && ((shadow & (UPDATE | FREEZE_AND_UPDATE)) || staged() != loaded_))
            pending_ = true;
        if (pending_)
            bus_.write(group + STATUS, bus_.read(group + STATUS) & ~LOAD_DONE);
    }
    for (; frames_seen_ < frames; ++frames_seen_)
        if (running)
            on_frame();
    report_crcs();
}

// Follows writes to the shadow control register to catch a load pulse, which is a request bit
// going from 1 to 0. Writing 0x3 and then 0x1 makes one. It counts only if the second write keeps
// SHADOW_ON set and the pipelines are running.
void Pipeline::port_write(uint32_t offset, uint32_t value)
{
    if (!present_ || offset != fpga::ipp_group(index_) + SHADOW_CONTROL)
        return;
    const uint32_t high = value & (UPDATE | FREEZE_AND_UPDATE);
    // A bit that was set and is now clear has made its pulse.
    if (pulse_bits_high_ & ~high) {
        const uint32_t group = fpga::ipp_group(index_);
        if ((value & SHADOW_ON) && top_.pipelines_running()) {
            pending_ = true;
            // Cleared at once, so a driver that polls the status after its pulse waits for the
            // next frame's load and does not see the previous one.
            bus_.write(group + STATUS, bus_.read(group + STATUS) & ~LOAD_DONE);
        }
    }
    // Kept up to date even when the pulse did not count, or a later write would see the same edge
    // again.
    pulse_bits_high_ = high;
}

void Pipeline::on_frame()
{
    const uint32_t group = fpga::ipp_group(index_);
    bus_.write(group + FRAME_COUNTER, bus_.read(group + FRAME_COUNTER) + 1);
    const bool shadow_on = bus_.read(group + SHADOW_CONTROL) & SHADOW_ON;
    // Without shadowing, each frame takes the staged values directly. With it, they wait for a
    // request, so a group of registers changes together.
    if (!shadow_on || pending_) {
        loaded_ = staged();
        pending_ = false;
        bus_.write(group + STATUS, bus_.read(group + STATUS) | LOAD_DONE);
    }
    // Read after the load, so new targets already move the axes in this frame.
    const uint32_t control = loaded_[0];
    // Control bits 1..3 let the axes run; a stopped axis holds its place.
    if (control & 0x0E) {
        bus_.write(group + CURRENT_ZOOM, advance(bus_.read(group + CURRENT_ZOOM), loaded_[LOADED_ZOOM_TARGET],
                                                 loaded_[LOADED_ZOOM_STEP], loaded_[LOADED_ZOOM_RAMP]));
        bus_.write(group + CURRENT_X, advance(bus_.read(group + CURRENT_X), loaded_[LOADED_X_TARGET],
                                              loaded_[LOADED_X_TARGET + 1], loaded_[LOADED_X_TARGET + 2]));
        bus_.write(group + CURRENT_Y, advance(bus_.read(group + CURRENT_Y), loaded_[LOADED_Y_TARGET],
                                              loaded_[LOADED_Y_TARGET + 1], loaded_[LOADED_Y_TARGET + 2]));
    }
}

// Depends only on the enable bits and runs in each step, so a block that is switched on reports
// its CRC even while no frames run.
void Pipeline::report_crcs()
{
    const uint32_t group = fpga::ipp_group(index_);
    int half = 0;
    for (uint32_t base : {WEST, EAST}) {
        const uint32_t writer = group + base + TF_WRITER;
        const uint32_t reader = group + base + TF_READER;
        bus_.write(writer + 0x18, (bus_.read(writer) & ENABLE) ? crc[half] : 0);
        bus_.write(reader + 0x10, (bus_.read(reader) & ENABLE) ? crc[half] : 0);
        ++half;
    }
}

uint32_t Pipeline::frame_counter() const
{
    return bus_.read(fpga::ipp_group(index_) + FRAME_COUNTER);
}

// The selection as of the last load, not what a driver has staged since.
uint32_t Pipeline::sensor() const
{
    return loaded_.empty() ? 0 : loaded_[LOADED_SENSOR];
}

uint32_t Pipeline::current_x() const
{
    return bus_.read(fpga::ipp_group(index_) + CURRENT_X);
}

uint32_t Pipeline::current_y() const
{
    return bus_.read(fpga::ipp_group(index_) + CURRENT_Y);
}

uint32_t Pipeline::current_zoom() const
{
    return bus_.read(fpga::ipp_group(index_) + CURRENT_ZOOM);
}

scene::Colour Pipeline::render(const scene::Colour& raw, int half) const
{
    // Read live from the bus: the digital gains are not among the shadowed registers. A register
    // value of 1536 is a gain of 1.5, and the result is not clipped here.
    const uint32_t gains = fpga::ipp_group(index_) + (half == 0 ? WEST : EAST) + DIGITAL_GAIN;
    auto gain = [&](uint32_t channel) { return bus_.read(gains + 4 * channel) / 1024.0; };
    return scene::Colour{raw.r * gain(0), raw.g * gain(1), raw.b * gain(2)};
}

// A stored sine of 32768 is 0.5 and gives 30 degrees. With the negative flag set, the same value
// means -(65536 - 32768) / 65536 and gives -30.
double Pipeline::roll_degrees() const
{
    if (loaded_.empty())
        return 0;
    // The roll block holds the sine in 1/65536, a negative angle's as its
    // complement.
    const double sine = loaded_[LOADED_ROLL_NEGATIVE] & 1 ? -(65536.0 - loaded_[LOADED_ROLL_SINE]) / 65536.0
                                                          : loaded_[LOADED_ROLL_SINE] / 65536.0;
    return std::asin(std::clamp(sine, -1.0, 1.0)) * 180.0 / M_PI;
}

Pipeline::Point Pipeline::source_of(double u, double v) const
{
    // Centres are in half input pixels; zoom is output-to-crop in 1/8192.
    const double scale = current_zoom() / 8192.0;
    // Offsets are taken from the output's centre, so zoom and roll turn about the crop centre. At
    // zoom 4096 the scale is 0.5, and 100 output pixels span 50 input pixels; a current_x() of
    // 1920 puts the centre at input column 960.
    const double du = (u - OUTPUT_WIDTH / 2) * scale;
    const double dv = (v - OUTPUT_HEIGHT / 2) * scale;
    const double angle = roll_degrees() * M_PI / 180.0;
    return Point{current_x() / 2.0 + du * std::cos(angle) - dv * std::sin(angle),
                 current_y() / 2.0 + du * std::sin(angle) + dv * std::cos(angle)};
}

} // namespace board
