#include "board/statistics.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "devops/devops.h"
#include "kvpath/sysroot.h"

namespace board {

namespace {

// The physical-buffer driver's requests, as the camera's driver numbers them.
constexpr unsigned long PHYS_ADDR = 0x80047000;
constexpr unsigned long SYNC = 0x7001;
constexpr unsigned long RELEASE = 0x7003;

constexpr int HALF_COLUMNS = 39;
constexpr size_t ARRAY_BYTES = HALF_COLUMNS * scene::GRID_HEIGHT * 4;
constexpr uint32_t ENABLE = 1u;
// The sensor registers that switch the test pattern on and select its kind,
// and the vertical bars. The kind stays selected after the pattern is
// switched off, as the sensor's start-up sequence leaves it.
constexpr uint16_t TEST_PATTERN = 117;
constexpr uint8_t PATTERN_ON = 17;
constexpr uint16_t TEST_PATTERN_KIND = 118;
constexpr uint8_t VERTICAL_BARS = 10;

uint32_t clip(double value)
{
    return static_cast<uint32_t>(std::clamp(std::lround(value), 0L, 1023L));
}

} // namespace

Statistics::Statistics(const MappedRegion& bus, const Sensors& sensors, const LensMotors& motors, SimTime frame_period)
    : DeviceBackend(0), bus_(bus), sensors_(sensors), motors_(motors), frame_period_(frame_period),
      exposure_([](int) { return Exposure{}; })
{
}

Statistics::~Statistics()
{
    for (auto& [fd, buffer] : buffers_) {
        ::munmap(buffer.data, PBUF_SPAN);
        ::close(fd);
    }
}

void Statistics::set_scene(const scene::Scene& scene)
{
    std::lock_guard lock(mutex_);
    scene_ = scene;
    // The cells pointed into the old scene.
    for (SensorState& state : states_)
        state.surfaces.fill(nullptr);
}

void Statistics::set_exposure_source(std::function<Exposure(int)> source)
{
    std::lock_guard lock(mutex_);
    exposure_ = std::move(source);
}

void Statistics::follow_sensor_registers()
{
    set_exposure_source([this](int s) {
        Exposure e;
        e.gain_db = sensors_.gain_db(s);
        e.integration_ms = sensors_.integration_ms(s);
        return e;
    });
}

void Statistics::set_colour_source(ColourSource source)
{
    std::lock_guard lock(mutex_);
    colour_ = std::move(source);
}

int Statistics::open_buffers() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(buffers_.size());
}

void Statistics::set_scene_source(std::function<scene::Scene(SimTime)> source)
{
    std::lock_guard lock(mutex_);
    scene_source_ = std::move(source);
}

void Statistics::set_sensor_noise(double share)
{
    std::lock_guard lock(mutex_);
    sensor_noise_ = share;
}

void Statistics::set_focus_noise(double share)
{
    std::lock_guard lock(mutex_);
    focus_noise_ = std::clamp(share, 0.0, 1.0);
}

void Statistics::set_focus_offset(int sensor, double steps)
{
    std::lock_guard lock(mutex_);
    focus_offset_.at(static_cast<size_t>(sensor)) = steps;
}

void Statistics::corrupt(uint32_t phys)
{
    std::lock_guard lock(mutex_);
    corrupt_.push_back(phys);
}

int Statistics::new_descriptor(const std::string&, int)
{
    std::lock_guard lock(mutex_);
    const int n = next_buffer_++;
    const std::string file = kvpath::sysroot_path("/run/sim/pbuf" + std::to_string(n));
    ::mkdir(kvpath::sysroot_path("/run").c_str(), 0755);
    ::mkdir(kvpath::sysroot_path("/run/sim").c_str(), 0755);
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    void* data = MAP_FAILED;
    if (::ftruncate(fd, PBUF_SPAN) == 0)
        data = ::mmap(nullptr, PBUF_SPAN, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    buffers_[fd] = {fd, PBUF_PHYS + PBUF_SPAN * static_cast<uint32_t>(n), static_cast<uint8_t*>(data)};
    return fd;
}

void Statistics::closed(int fd)
{
    std::lock_guard lock(mutex_);
    auto it = buffers_.find(fd);
    if (it == buffers_.end())
        return;
    ::munmap(it->second.data, PBUF_SPAN);
    buffers_.erase(it);
    ::close(fd);
}

int Statistics::request(int fd, const std::string&, unsigned long request, void* arg)
{
    std::lock_guard lock(mutex_);
    auto it = buffers_.find(fd);
    if (it == buffers_.end()) {
        errno = EBADF;
        return -1;
    }
    switch (request) {
    case PHYS_ADDR: *static_cast<uint32_t*>(arg) = it->second.phys; return 0;
    case SYNC:
    case RELEASE: return 0;
    default: errno = ENOTTY; return -1;
    }
}

uint8_t* Statistics::at_phys(uint32_t phys, size_t length) const
{
    for (const auto& [fd, buffer] : buffers_)
        if (phys >= buffer.phys && phys - buffer.phys + length <= PBUF_SPAN)
            return buffer.data + (phys - buffer.phys);
    return nullptr;
}

double Statistics::level_of(int sensor, int x, int y, const scene::Colour* channel, int colour) const
{
    const SensorState& state = states_[static_cast<size_t>(sensor)];
    if (!state.powered)
        return 0;
    if (state.pattern)
        return 64 + (x / 10) * 128;
    const scene::Surface& cell = surface(sensor, x, y);
    double signal = cell.radiance * state.sensitivity * state.row_light[static_cast<size_t>(y)];
    if (channel)
        signal *= channel->r;
    // Each colour's pixels have noise of their own.
    const uint64_t salt = 1 + static_cast<uint64_t>(colour + 1);
    return BLACK + signal + sensor_noise_ * std::sqrt(std::max(0.0, signal)) * noise(sensor, x, y, salt);
}

double Statistics::frame_level(int sensor, int x, int y) const
{
    auto& levels = levels_[static_cast<size_t>(sensor)];
    if (!levels_ready_[static_cast<size_t>(sensor)]) {
        for (int cy = 0; cy < scene::GRID_HEIGHT; ++cy)
            for (int cx = 0; cx < scene::GRID_WIDTH; ++cx)
                levels[static_cast<size_t>(cy * scene::GRID_WIDTH + cx)] = level_of(sensor, cx, cy, nullptr);
        levels_ready_[static_cast<size_t>(sensor)] = true;
    }
    return levels[static_cast<size_t>(y * scene::GRID_WIDTH + x)];
}

const scene::Surface& Statistics::surface(int sensor, int x, int y) const
{
    const SensorState& state = states_[static_cast<size_t>(sensor)];
    const scene::Surface* cached = state.surfaces[static_cast<size_t>(y * scene::GRID_WIDTH + x)];
    return cached ? *cached : scene_.at(sensor, x, y);
}

void Statistics::read_sensor_states(SimTime frame_start)
{
    scene::Colour white{1, 1, 1};
    double xyz[3] = {};
    const bool coloured = scene_.kelvin > 0 && colour_;
    if (coloured) {
        const scene::Chromaticity c = scene::planckian(scene_.kelvin);
        xyz[0] = c.x / c.y;
        xyz[1] = 1.0;
        xyz[2] = (1.0 - c.x - c.y) / c.y;
    }
    const double start_s = std::chrono::duration<double>(frame_start).count();
    const double period_s = std::chrono::duration<double>(frame_period_).count();
    for (int s = 0; s < scene::NUM_SENSORS; ++s) {
        SensorState& state = states_[static_cast<size_t>(s)];
        state.powered = sensors_.powered(s);
        state.pattern =
            sensors_.reg(s, TEST_PATTERN) == PATTERN_ON && sensors_.reg(s, TEST_PATTERN_KIND) == VERTICAL_BARS;
        state.exposure = exposure_(s);
        const Exposure& e = state.exposure;
        state.sensitivity =
            e.integration_ms * std::pow(10.0, e.gain_db / 20.0) * std::clamp(1.0 - e.iris_closed, 0.0, 1.0);
        state.focus = motors_.position("focus" + std::to_string(s));
        state.white = coloured ? colour_(s, xyz) : white;
        for (int y = 0; y < scene::GRID_HEIGHT; ++y)
            for (int x = 0; x < scene::GRID_WIDTH; ++x)
                state.surfaces[static_cast<size_t>(y * scene::GRID_WIDTH + x)] = &scene_.at(s, x, y);
        for (int y = 0; y < scene::GRID_HEIGHT; ++y) {
            const double read_out = start_s + period_s * (y + 0.5) / scene::GRID_HEIGHT;
            state.row_light[static_cast<size_t>(y)] =
                scene::flicker_gain(scene_, read_out, state.exposure.integration_ms / 1000.0);
        }
    }
}

scene::Colour Statistics::raw_white(int sensor) const
{
    std::lock_guard lock(mutex_);
    const scene::Colour& w = states_.at(static_cast<size_t>(sensor)).white;
    const scene::Colour& l = scene_.illuminant;
    const double c[3] = {w.r * l.r, w.g * l.g, w.b * l.b};
    const double strongest = std::max({c[0], c[1], c[2]});
    constexpr double black = 4.0 * BLACK, top = 4092.0;
    auto raw = [&](double v) { return black + (top - black) * v / strongest; };
    return scene::Colour{raw(c[0]), raw(c[1]), raw(c[2])};
}

int Statistics::level(int sensor, int x, int y) const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(clip(level_of(sensor, x, y, nullptr)));
}

double Statistics::levels_per_radiance(int sensor) const
{
    std::lock_guard lock(mutex_);
    const SensorState& state = states_.at(static_cast<size_t>(sensor));
    if (!state.powered || state.pattern)
        return 0;
    return state.sensitivity * state.row_light[scene::GRID_HEIGHT / 2];
}

scene::Scene Statistics::current_scene() const
{
    std::lock_guard lock(mutex_);
    return scene_;
}

scene::Colour Statistics::white(int sensor) const
{
    std::lock_guard lock(mutex_);
    return states_.at(static_cast<size_t>(sensor)).white;
}

void Statistics::step(SimTime now)
{
    const int64_t frame = now / frame_period_;
    if (frame == frame_)
        return;
    frame_ = frame;
    std::lock_guard lock(mutex_);
    if (scene_source_) {
        scene_ = scene_source_(frame_period_ * frame);
        for (SensorState& state : states_)
            state.surfaces.fill(nullptr);
    }
    read_sensor_states(frame_period_ * frame);
    write_frame();
}

void Statistics::write_frame()
{
    struct Array {
        uint32_t block_base;
        uint32_t reg;
        uint32_t (*value)(const Statistics&, int sensor, int x, int y);
    };
    static const Array arrays[] = {
        {EXPOSURE_BASE, 0x18,
         [](const Statistics& s, int sn, int x, int y) { return clip(s.frame_level(sn, x, y)) << 12; }},
        {EXPOSURE_BASE, 0x0C,
         [](const Statistics& s, int sn, int x, int y) { return clip(s.frame_level(sn, x, y) * 1.1); }},
        {EXPOSURE_BASE, 0x10,
         [](const Statistics& s, int sn, int x, int y) { return clip(s.frame_level(sn, x, y)) >= 900 ? 4096u : 0u; }},
        {EXPOSURE_BASE, 0x14,
         [](const Statistics& s, int sn, int x, int y) { return s.frame_level(sn, x, y) >= 1023 ? 4096u : 0u; }},
        {WB_BASE, 0x08, [](const Statistics& s, int sn, int x, int y) { return s.wb_sum(sn, x, y, 0); }},
        {WB_BASE, 0x0C, [](const Statistics& s, int sn, int x, int y) { return s.wb_sum(sn, x, y, 1); }},
        {WB_BASE, 0x10, [](const Statistics& s, int sn, int x, int y) { return s.wb_sum(sn, x, y, 2); }},
        {FOCUS_BASE, 0x08, [](const Statistics& s, int sn, int x, int y) { return s.focus(sn, x, y, 1.5); }},
        {FOCUS_BASE, 0x0C, [](const Statistics& s, int sn, int x, int y) { return s.focus(sn, x, y, 3.0); }},
    };
    levels_ready_.fill(false);
    for (const Array& array : arrays)
        for (int b = 0; b < 8; ++b) {
            const uint32_t block = array.block_base + BLOCK_STRIDE * static_cast<uint32_t>(b);
            if (!(bus_.read(block) & ENABLE))
                continue;
            auto* out = reinterpret_cast<uint32_t*>(at_phys(bus_.read(block + array.reg), ARRAY_BYTES));
            if (!out)
                continue;
            const int sensor = b / 2;
            const int first = (b % 2) * HALF_COLUMNS;
            for (int y = 0; y < scene::GRID_HEIGHT; ++y)
                for (int i = 0; i < HALF_COLUMNS; ++i)
                    out[y * HALF_COLUMNS + i] = array.value(*this, sensor, first + i, y);
        }
    for (uint32_t phys : corrupt_)
        if (uint8_t* byte = at_phys(phys, 1))
            *byte ^= 0xFF;
}

uint32_t Statistics::wb_sum(int sensor, int x, int y, int channel) const
{
    const scene::Surface& f = surface(sensor, x, y);
    const scene::Colour& w = states_[static_cast<size_t>(sensor)].white;
    const scene::Colour& l = scene_.illuminant;
    const double weight[3] = {f.colour.r * l.r * w.r, f.colour.g * l.g * w.g, f.colour.b * l.b * w.b};
    const scene::Colour c{weight[channel], 0, 0};
    // Four times the 10-bit level for each of the cell's pixels of the colour.
    return clip(level_of(sensor, x, y, &c, channel)) << (channel == 1 ? 13 : 12);
}

uint32_t Statistics::focus(int sensor, int x, int y, double width) const
{
    const double contrast = std::max(0.0, double(clip(frame_level(sensor, x, y))) - BLACK);
    const SensorState& state = states_[static_cast<size_t>(sensor)];
    // The bars are sharp wherever the lens stands.
    if (state.pattern)
        return static_cast<uint32_t>(contrast * 32.0);
    const double sharpAt =
        scene::focus_position(sensor, surface(sensor, x, y).depth) + focus_offset_[static_cast<size_t>(sensor)];
    const double off = (state.focus - sharpAt) / width;
    const double sharp = contrast * 64.0 * std::exp(-off * off);
    return static_cast<uint32_t>(std::max(0.0, sharp * (1.0 + focus_noise_ * noise(sensor, x, y))));
}

double Statistics::noise(int sensor, int x, int y, uint64_t salt) const
{
    // A hash of frame and cell: the same run gives the same noise, and
    // neighbouring cells and frames are unrelated. Both focus arrays share
    // it, so the wide filter never reads below the narrow one.
    uint64_t h = static_cast<uint64_t>(frame_) * 0x9E3779B97F4A7C15ull ^
                 static_cast<uint64_t>((sensor * 64 + y) * 128 + x) * 0xC2B2AE3D27D4EB4Full ^
                 salt * 0x94D049BB133111EBull;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return static_cast<double>(h % 20001) / 10000.0 - 1.0;
}

} // namespace board
