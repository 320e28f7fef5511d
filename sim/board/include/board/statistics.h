// The FPGA's exposure, white-balance and focus statistics, and the
// physical-buffer driver "/dev/pbuf" they are written into.
// Seams: the 24 statistics blocks in the register bus of "/dev/mem"
// (0x180000, 0x180200, 0x180400, eight blocks 0x40 apart each), and a
// device-operations backend (`ops()`) for "/dev/pbuf", to be installed in
// the statistics readers.
//
// Every open of "/dev/pbuf" gets a buffer of its own: a file under the
// system root that the reader maps, with a physical address of its own.
// At every frame each enabled block writes its arrays to the physical
// addresses in its base-address registers. A cell's level on the 10-bit
// scale is the black level plus the scene's radiance x integration time x
// 10^(gain/20), clipped at 1023; while a sensor shows its vertical test
// pattern the cells show the pattern's fixed bars instead.
// The white-balance sums add up 12-bit pixels (four times the level): 1024
// red, 2048 green and 1024 blue pixels a cell. A scene with a colour
// temperature shows its white through each sensor's colour response, and a
// flickering scene's light reaches each row as the sensor integrates it: the
// rows are read out one after another over the frame, each after its
// integration time.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "board/device_backend.h"
#include "board/lens_motors.h"
#include "board/mapped_file.h"
#include "board/model.h"
#include "board/sensors.h"
#include "scene/scene.h"

namespace board {

class Statistics : public Model, public DeviceBackend {
public:
    static constexpr uint32_t EXPOSURE_BASE = 0x180000;
    static constexpr uint32_t WB_BASE = 0x180200;
    static constexpr uint32_t FOCUS_BASE = 0x180400;
    static constexpr uint32_t BLOCK_STRIDE = 0x40;
    static constexpr uint32_t PBUF_PHYS = 0x30000000;
    static constexpr uint32_t PBUF_SPAN = 0x100000;
    static constexpr int BLACK = 50;

    // How a sensor is exposed.
    struct Exposure {
        double gain_db = 0.0;
        double integration_ms = 16.0;
        // 0 open .. 1 closed.
        double iris_closed = 0.0;
    };

    Statistics(const MappedRegion& bus, const Sensors& sensors, const LensMotors& motors, SimTime frame_period);
    ~Statistics() override;
    void step(SimTime now) override;

    void set_scene(const scene::Scene& scene);
    // From the next frame on, each frame shows what `source` gives for the
    // frame's start time (a scene that changes over time, as a scenario's
    // people move); none returns to the last scene set.
    void set_scene_source(std::function<scene::Scene(SimTime)> source);
    // Where the model reads each sensor's exposure; by default a fixed one.
    void set_exposure_source(std::function<Exposure(int sensor)> source);
    // From the next frame on each sensor exposes with the gain and
    // integration time its own registers hold, as the drivers set them.
    void follow_sensor_registers();
    // The relative noise of the focus values, 0..1 (default 0.02): each
    // cell's value varies by up to this share from frame to frame.
    void set_focus_noise(double share);
    // The sensor's noise (default 0.15): each cell's level varies from frame
    // to frame by up to this share of the square root of its signal, as
    // shot noise does, on every statistic the level feeds.
    void set_sensor_noise(double share);
    // A lens mounted `steps` focus steps off: `sensor` is sharp that much
    // further than the scene's depth says (default 0).
    void set_focus_offset(int sensor, double steps);
    // How each sensor sees white light of CIE XYZ `xyz`: its camera RGB.
    // Without one, a scene's colour temperature has no effect.
    using ColourSource = std::function<scene::Colour(int sensor, const double xyz[3])>;
    void set_colour_source(ColourSource source);
    // From now on every frame flips the byte at physical address `phys` (a
    // faulty DMA line).
    void corrupt(uint32_t phys);
    int open_buffers() const;

    // A white surface as `sensor` reads it under this frame's light, its
    // strongest channel just short of clipping: 12-bit camera RGB with the
    // black level.
    scene::Colour raw_white(int sensor) const;

    // The level (0..1023) of cell (x, y) of `sensor` at this frame.
    int level(int sensor, int x, int y) const;
    // The levels above black, before clipping, that a unit of radiance
    // gives on `sensor` at this frame (in the middle rows, for flicker).
    double levels_per_radiance(int sensor) const;
    // The scene of this frame.
    scene::Scene current_scene() const;
    // The camera RGB in which `sensor` sees this frame's white light.
    scene::Colour white(int sensor) const;

private:
    struct Buffer {
        int fd = -1;
        uint32_t phys = 0;
        uint8_t* data = nullptr;
    };
    bool has_node(const std::string& path) const override { return path == "/dev/pbuf"; }
    // Each open is a buffer of its own, in a real file: the driver maps the
    // descriptor itself.
    int new_descriptor(const std::string& path, int flags) override;
    int request(int fd, const std::string& path, unsigned long request, void* arg) override;
    void closed(int fd) override;
    void write_frame();
    uint8_t* at_phys(uint32_t phys, size_t length) const;
    // `colour`: the channel (0 red, 1 green, 2 blue) whose noise the level
    // takes, or -1 for all pixels of the cell.
    double level_of(int sensor, int x, int y, const scene::Colour* channel, int colour = -1) const;
    // A white-balance sum of cell (x, y): `channel` 0 red, 1 green, 2 blue.
    uint32_t wb_sum(int sensor, int x, int y, int channel) const;
    // A focus value that peaks where the lens is sharp on the cell's depth;
    // `width` sets how fast it falls off (lens steps).
    uint32_t focus(int sensor, int x, int y, double width) const;
    // A repeatable share in -1..1 for this frame and cell; `salt` draws
    // another, unrelated one.
    double noise(int sensor, int x, int y, uint64_t salt = 0) const;

    // What each sensor shows this frame, read once a frame.
    struct SensorState {
        bool powered = false;
        bool pattern = false;
        Exposure exposure;
        // Levels per unit of radiance.
        double sensitivity = 0;
        int focus = 0;
        // The illuminant's camera RGB.
        scene::Colour white;
        // What each cell shows this frame, row by row.
        std::array<const scene::Surface*, scene::GRID_WIDTH * scene::GRID_HEIGHT> surfaces{};
        // The light each row integrated this frame.
        std::array<double, scene::GRID_HEIGHT> row_light{};
    };
    void read_sensor_states(SimTime frame_start);
    const scene::Surface& surface(int sensor, int x, int y) const;
    // level_of(sensor, x, y, nullptr) for this frame, worked out for the
    // whole sensor the first time one of its cells is asked for: six of the
    // nine arrays read it, and it is most of a frame's work.
    double frame_level(int sensor, int x, int y) const;

    std::array<SensorState, scene::NUM_SENSORS> states_{};
    mutable std::array<std::array<double, scene::GRID_WIDTH * scene::GRID_HEIGHT>, scene::NUM_SENSORS> levels_{};
    mutable std::array<bool, scene::NUM_SENSORS> levels_ready_{};
    const MappedRegion& bus_;
    const Sensors& sensors_;
    const LensMotors& motors_;
    SimTime frame_period_;
    mutable std::mutex mutex_;
    scene::Scene scene_;
    std::function<Exposure(int)> exposure_;
    std::function<scene::Scene(SimTime)> scene_source_;
    ColourSource colour_;
    std::map<int, Buffer> buffers_;
    std::vector<uint32_t> corrupt_;
    int next_buffer_ = 0;
    int64_t frame_ = -1;
    double focus_noise_ = 0.02;
    double sensor_noise_ = 0.15;
    std::array<double, scene::NUM_SENSORS> focus_offset_{};
};

} // namespace board
