// The simulated camera board. Construction is power-on: the device files are
// created under the system root (KV_SYSROOT) when missing, their registers
// return to their power-on state, and every model starts at time 0. Each
// `step` brings every model to the same point of the one simulated clock.
//
// Adding a device is adding its model's file and one member here.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "board/accelerometer.h"
#include "board/audio_chips.h"
#include "board/cec.h"
#include "board/clocks.h"
#include "board/defect_pixels.h"
#include "board/eeproms.h"
#include "board/fonts.h"
#include "board/front_end.h"
#include "board/hdmi_tx.h"
#include "board/hwmon.h"
#include "board/lens_motors.h"
#include "board/mapped_file.h"
#include "board/overlay.h"
#include "board/picture.h"
#include "board/pipeline.h"
#include "board/sensors.h"
#include "board/sim_time.h"
#include "board/statistics.h"
#include "board/top_level.h"
#include "board/video_dma.h"

namespace board {

struct BoardConfig {
    // A design with one image pipeline leaves the second one absent.
    bool second_pipeline = true;
    SimTime frame_period{33'333'333};
    // An FPGA whose chip id never becomes ready.
    bool chip_id_stuck = false;
    // Bit i set: sensor board i is fitted.
    unsigned fitted_sensors = 0xF;
    // The drivers run in another process, whose port writes never reach the
    // board: the models then take a strobe or pulse as given, and a sensor
    // front end's enable as a level (its brief low phase goes unseen).
    bool pulses_unseen = false;
    // The main board's revision, 0 for A: the boot writes it both to
    // "/run/hwconfig/ver", which the application reads, and to
    // "/run/hwconfig/rev", which the health daemon reads.
    int revision = 2;
};

class Board {
public:
    explicit Board(const BoardConfig& config = {});
    ~Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    void step(SimTime now);
    SimTime now() const { return now_; }

    TopLevel& top() { return top_; }
    // The register at `offset` of the register bus, as the hardware holds it.
    uint32_t read(uint32_t offset) const { return bus_.read(offset); }
    Clocks& clocks() { return clocks_; }
    Pipeline& pipeline(int index) { return *pipelines_.at(static_cast<size_t>(index)); }
    FrontEnd& front_end() { return front_end_; }
    Hwmon& hwmon() { return hwmon_; }
    Overlay& overlay() { return overlay_; }
    LensMotors& lens_motors() { return lens_motors_; }
    Sensors& sensors() { return sensors_; }
    DefectPixels& defect_pixels() { return defect_pixels_; }
    Statistics& statistics() { return statistics_; }

    // A write to a port register at `offset` in the register bus, where
    // every write is an event (see fpga_port_write): the model behind it
    // takes it at once.
    void port_write(uint32_t offset, uint32_t value);
    Fonts& fonts() { return fonts_; }
    Accelerometer& accelerometer() { return accelerometer_; }
    Eeproms& eeproms() { return eeproms_; }
    HdmiTransmitters& hdmi_tx() { return hdmi_tx_; }
    CecAdapters& cec() { return cec_; }
    AudioChips& audio_chips() { return audio_chips_; }
    VideoDma& video_dma() { return video_dma_; }

    // The output picture of pipeline 0 with the overlay on top, taken
    // between two steps and drawn after; safe beside a Runner.
    Picture picture();
    // What that picture shows now, to draw later or on another thread.
    PictureRenderer frame();
    // That picture as PNG; false with `error` set when it cannot be written.
    bool save_picture(const std::string& path, std::string* error);

    // What pipeline `index` shows, read between two steps; safe beside a
    // Runner.
    struct Crop {
        uint32_t sensor = 0;
        uint32_t x = 0;
        uint32_t y = 0;
        uint32_t zoom = 0;
        bool operator==(const Crop&) const = default;
    };
    Crop crop(int index);

private:
    DeviceFile mem_;
    MappedRegion bus_;
    TopLevel top_;
    Clocks clocks_;
    std::vector<std::unique_ptr<Pipeline>> pipelines_;
    FrontEnd front_end_;
    Hwmon hwmon_;
    Overlay overlay_;
    LensMotors lens_motors_;
    Sensors sensors_;
    DefectPixels defect_pixels_;
    Fonts fonts_;
    Accelerometer accelerometer_;
    Eeproms eeproms_;
    HdmiTransmitters hdmi_tx_;
    CecAdapters cec_;
    AudioChips audio_chips_;
    Statistics statistics_;
    VideoDma video_dma_;
    std::vector<Model*> models_;
    SimTime now_{0};
    // A Runner and a driver waiting on a simulated device may both step.
    std::recursive_mutex step_mutex_;
};

} // namespace board
