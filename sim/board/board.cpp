/*
 * Joins the device models into one board around a shared register bus. step moves the listed
 * models to a common time, port_write hands a register write to the models that react to writes,
 * and frame, picture and crop read out the result. step, port_write, frame and crop take the same
 * mutex, so a reader does not see a half-finished step.
 */
#include "board/board.h"

#include <string>

#include "board/fpga_map.h"
#include "board/sysroot_file.h"

namespace board {

namespace {
// Power-on clears the register bus before the models set their own values.
MappedRegion power_on_bus(const DeviceFile& mem)
{
    mem.zero(fpga::REGBUS_PHYS, fpga::REGBUS_SIZE);
    return mem.map(fpga::REGBUS_PHYS, fpga::REGBUS_SIZE);
}
} // namespace

Board::Board(const BoardConfig& config)
    : mem_("/dev/mem", fpga::PHYS_MEM_SIZE), bus_(power_on_bus(mem_)),
      top_(bus_, config.chip_id_stuck, config.pulses_unseen), clocks_(bus_), front_end_(bus_), overlay_(mem_),
      lens_motors_([this](SimTime now) { step(now); }),
      sensors_(bus_, top_, config.fitted_sensors, config.pulses_unseen), defect_pixels_(bus_, sensors_, lens_motors_),
      statistics_(bus_, sensors_, lens_motors_, config.frame_period)
{
    pipelines_.push_back(std::make_unique<Pipeline>(bus_, top_, 0, true, config.frame_period, config.pulses_unseen));
    pipelines_.push_back(
        std::make_unique<Pipeline>(bus_, top_, 1, config.second_pipeline, config.frame_period, config.pulses_unseen));
    // step walks this list in order, so the sensors and lens motors are stepped before the defect
    // pixel and statistics models that are built on them. The list holds plain pointers, so the
    // pipelines have to stay in place for as long as it is used.
    models_ = {&top_,         &clocks_,        pipelines_[0].get(), pipelines_[1].get(), &front_end_,
               &hwmon_,       &overlay_,       &lens_motors_,       &sensors_,           &defect_pixels_,
               &fonts_,       &accelerometer_, &eeproms_,           &hdmi_tx_,           &cec_,
               &audio_chips_, &statistics_,    &video_dma_};
    const std::string revision = std::to_string(config.revision) + "\n";
    write_sysroot_file("/run/hwconfig/ver", revision);
    write_sysroot_file("/run/hwconfig/rev", revision);
}

Board::~Board() = default;

void Board::step(SimTime now)
{
    std::lock_guard lock(step_mutex_);
    // Time does not run backwards for the models: a step to 5 after one to 8 runs as 8.
    if (now < now_)
        now = now_;
    now_ = now;
    for (Model* model : models_)
        model->step(now_);
}

} // namespace board

namespace board {

void Board::port_write(uint32_t offset, uint32_t value)
{
    std::lock_guard lock(step_mutex_);
    top_.port_write(offset, value);
    for (auto& pipeline : pipelines_)
        pipeline->port_write(offset, value);
    // A write to offset 0x04 of a front end's SPI block feeds the sensor of the same index, and
    // just the low 8 bits of the word are passed on.
    for (int i = 0; i < 4; ++i)
        if (offset == fpga::frontend(i) + fpga::FRONTEND_SPI + 0x04)
            sensors_.spi_fifo_byte(i, static_cast<uint8_t>(value));
    defect_pixels_.port_write(offset, value);
}

PictureRenderer Board::frame()
{
    std::lock_guard lock(step_mutex_);
    return PictureRenderer(pipeline(0), statistics_, overlay_);
}

Picture Board::picture()
{
    return frame().output();
}

Board::Crop Board::crop(int index)
{
    std::lock_guard lock(step_mutex_);
    const Pipeline& shown = pipeline(index);
    // Reading the four values under one lock makes them belong to the same step.
    return Crop{shown.sensor(), shown.current_x(), shown.current_y(), shown.current_zoom()};
}

bool Board::save_picture(const std::string& path, std::string* error)
{
    return save_png(picture(), path, error);
}

} // namespace board
