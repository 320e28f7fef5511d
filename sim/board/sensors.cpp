#include "board/sensors.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "board/fpga_map.h"
#include "board/hwmon.h"
#include "board/sysroot_file.h"
#include "kvpath/sysroot.h"

namespace board {

namespace {

constexpr uint32_t CTRL = 0x00;
constexpr uint32_t ENABLE = 0x1;
constexpr uint32_t REG_24 = 0x24;
constexpr uint32_t REG_24_RUNNING = 400;
constexpr uint32_t STATUS = 0x10;
constexpr uint32_t IRQ_CAPTURE = 0x1C;
constexpr uint32_t IRQ_CLEAR = 0x2046;
constexpr uint32_t CRC0 = 0x28;
constexpr uint32_t GAIN_LOW = 0x60;
constexpr uint32_t GAIN_HIGH_SHUTTER = 0x64;
constexpr uint32_t VWIN_LOW = 0x78;
constexpr uint32_t VWIN_HIGH = 0x7C;
constexpr uint32_t SPI_STATUS = 0x08;
constexpr uint32_t SPI_READY_AND_EMPTY = (1u << 6) | (1u << 9);
// Enabled, lanes on, SLVS on and out of reset.
constexpr uint32_t STREAM_MASK = 0x1 | 0x6 | 0x20 | 0x80;
constexpr uint32_t STREAMING = 0x1 | 0x6 | 0x20;
constexpr uint8_t PAGE = 129;
constexpr uint32_t FULL_RATE = 1u << 10;
constexpr uint32_t FRAME_COUNT = 0x68;
// The sensor's pixel clock and its line length in clocks at 30 and 60 frames
// a second; a frame is 3000 lines of the full rate, the shutter counts lines
// before the frame's end.
constexpr double PIXEL_CLOCK_HZ = 72e6;
constexpr double LINE_CLOCKS_30P = 800;
constexpr double LINE_CLOCKS_60P = 400;
constexpr double SHUTTER_OVERHEAD_CLOCKS = 104;

std::string attribute(int index, const char* suffix)
{
    return std::string(Hwmon::DIRECTORY) + "/power_sb" + std::to_string(index + 1) + suffix;
}

} // namespace

Sensors::Sensors(const MappedRegion& bus, const TopLevel& top, unsigned fitted_mask, bool pulses_unseen)
    : bus_(bus), top_(top), pulses_unseen_(pulses_unseen)
{
    for (int i = 0; i < 4; ++i) {
        const std::string n = std::to_string(i + 1);
        sensors_[static_cast<size_t>(i)].fitted = fitted_mask & (1u << i);
        write_sysroot_file("/run/hwconfig/id_sb" + n + "_status", "ok\n");
        const std::string has = kvpath::sysroot_path("/run/hwconfig/has_sensor_" + n);
        if (fitted_mask & (1u << i))
            write_sysroot_file("/run/hwconfig/has_sensor_" + n, "");
        else
            std::filesystem::remove(has);
        // The front ends come out of configuration enabled, but not yet
        // aligned to a sensor: only their enable pulse aligns them.
        bus_.write(fpga::frontend(i) + CTRL, ENABLE);
        write_sysroot_file(attribute(i, ""), "off\n");
        write_sysroot_file(attribute(i, "_1V8_s_mV"), "0\n");
    }
}

void Sensors::step(SimTime now)
{
    std::lock_guard lock(mutex_);
    now_ = now;
    for (int i = 0; i < 4; ++i) {
        Sensor& sensor = sensors_[static_cast<size_t>(i)];
        const bool want = sensor.fitted && read_sysroot_file(attribute(i, "")).rfind("on", 0) == 0;
        if (want != sensor.want_power) {
            sensor.want_power = want;
            sensor.switched = now;
        }
        if (sensor.powered != want && now - sensor.switched >= POWER_SETTLE) {
            sensor.powered = want;
            write_sysroot_file(attribute(i, "_1V8_s_mV"), want ? "1803\n" : "0\n");
            if (!want) {
                sensor.regs.fill(0);
                sensor.pending_count = 0;
            }
        }
        follow_enable(i, sensor);
        update_registers(i, sensor);
    }
}

void Sensors::follow_enable(int index, Sensor& sensor)
{
    const bool high = bus_.read(fpga::frontend(index) + CTRL) & ENABLE;
    if (!sensor.powered) {
        sensor.enable_low_seen = false;
        sensor.enabled = false;
        return;
    }
    if (!high) {
        sensor.enable_low_seen = true;
        sensor.enabled = false;
    } else if (sensor.enable_low_seen || pulses_unseen_) {
        sensor.enabled = true;
    }
}

void Sensors::update_registers(int index, Sensor& sensor)
{
    const uint32_t base = fpga::frontend(index);
    const auto& r = sensor.regs;
    bus_.write(base + STATUS, sensor.powered ? 1u << 4 : 0);
    bus_.write(base + fpga::FRONTEND_SPI + SPI_STATUS, sensor.spi_stuck ? 0 : SPI_READY_AND_EMPTY);

    uint32_t capture = bus_.read(base + IRQ_CAPTURE);
    if (capture == IRQ_CLEAR)
        capture = 0;
    bus_.write(base + IRQ_CAPTURE, capture | sensor.raise);
    sensor.raise = 0;

    bus_.write(base + GAIN_LOW, uint32_t{r[9]} << 24);
    bus_.write(base + GAIN_HIGH_SHUTTER, (r[10] & 7u) | (uint32_t{r[11]} << 8) | (uint32_t{r[12]} << 16));
    bus_.write(base + VWIN_LOW, uint32_t{r[111]} << 24);
    bus_.write(base + VWIN_HIGH, r[112] & 0xFu);

    uint32_t crc = CRC_NO_DATA;
    const bool streaming = sensor.powered && sensor.enabled && top_.sensor_interface_enabled() &&
                           bus_.read(base + REG_24) == REG_24_RUNNING &&
                           (bus_.read(base + CTRL) & STREAM_MASK) == STREAMING;
    if (streaming && r[117] == 17)
        crc = r[118] == 10 ? CRC_VERTICAL : r[118] == 0 ? CRC_BLACK : 0x0BADBAD0;
    else if (streaming)
        crc = 0x5CE4E000; // a picture: nothing a check would accept
    if (streaming && sensor.lanes_broken)
        crc ^= 0x00010000;
    for (uint32_t n = 0; n < 4; ++n)
        bus_.write(base + CRC0 + 4 * n, crc);
}

void Sensors::spi_fifo_byte(int index, uint8_t byte)
{
    std::lock_guard lock(mutex_);
    Sensor& sensor = sensors_.at(static_cast<size_t>(index));
    sensor.pending[sensor.pending_count++] = byte;
    if (sensor.pending_count < 4)
        return;
    sensor.pending_count = 0;
    const Command command{now_, sensor.pending[0], static_cast<uint16_t>(sensor.pending[1] << 8 | sensor.pending[2]),
                          sensor.pending[3]};
    sensor.commands.push_back(command);
    // A board without power hears nothing.
    if (sensor.powered && command.page == PAGE && command.reg < sensor.regs.size())
        sensor.regs[command.reg] = command.value;
}

bool Sensors::fitted(int index) const
{
    std::lock_guard lock(mutex_);
    return sensors_.at(static_cast<size_t>(index)).fitted;
}

bool Sensors::powered(int index) const
{
    std::lock_guard lock(mutex_);
    return sensors_.at(static_cast<size_t>(index)).powered;
}

uint8_t Sensors::reg(int index, uint16_t reg) const
{
    std::lock_guard lock(mutex_);
    return sensors_.at(static_cast<size_t>(index)).regs.at(reg);
}

double Sensors::gain_db(int index) const
{
    std::lock_guard lock(mutex_);
    const auto& r = sensors_.at(static_cast<size_t>(index)).regs;
    const double code = r[9] | (r[10] & 7u) << 8;
    return -20.0 * std::log10((2048.0 - code) / 2048.0) - 9.54;
}

double Sensors::integration_ms(int index) const
{
    std::lock_guard lock(mutex_);
    const auto& r = sensors_.at(static_cast<size_t>(index)).regs;
    const double shutter = r[11] | r[12] << 8;
    // The front ends share sensor 0's rate; the frame-count register holds
    // the lines the frame was lengthened by.
    const bool slow = !(bus_.read(fpga::frontend(0) + CTRL) & FULL_RATE);
    const double lengthened = (bus_.read(fpga::frontend(index) + FRAME_COUNT) >> 8) & 0xFFFF;
    const double line = slow ? LINE_CLOCKS_30P : LINE_CLOCKS_60P;
    const double lines = 3000.0 * ((slow ? 1 : 0) - lengthened + 1) - shutter;
    return std::max(0.0, (line * lines + SHUTTER_OVERHEAD_CLOCKS) * 1000.0 / PIXEL_CLOCK_HZ);
}

std::vector<Sensors::Command> Sensors::commands(int index) const
{
    std::lock_guard lock(mutex_);
    return sensors_.at(static_cast<size_t>(index)).commands;
}

void Sensors::clear_commands()
{
    std::lock_guard lock(mutex_);
    for (Sensor& sensor : sensors_)
        sensor.commands.clear();
}

void Sensors::break_lanes(int index, bool broken)
{
    std::lock_guard lock(mutex_);
    sensors_.at(static_cast<size_t>(index)).lanes_broken = broken;
}

void Sensors::stick_spi(int index, bool stuck)
{
    std::lock_guard lock(mutex_);
    sensors_.at(static_cast<size_t>(index)).spi_stuck = stuck;
    update_registers(index, sensors_.at(static_cast<size_t>(index)));
}

void Sensors::raise_capture(int index, uint32_t bits)
{
    std::lock_guard lock(mutex_);
    sensors_.at(static_cast<size_t>(index)).raise |= bits;
}

} // namespace board
