// Video control on the simulated board, as the application runs it: image
// control on the board's statistics, the pipelines' shadow registers loading
// at the board's frames, the scheduler on virtual time stepped beside the
// board, and every report kept for the tests to look at.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "aaa_board.h"
#include "camcore/KorvaneDiagnostics.h"
#include "camcore/KorvaneVideoControl.h"
#include "camcore/ScreenBufferOverlay.h"
#include "camcore/VoiceFollowMetaData.h"
#include "director/ProductProfiles.h"
#include "focus_korvane/focus_korvane.h"
#include "fpga/fpga.h"
#include "ipp/ipp.h"
#include "ipp/ipp_regs.h"
#include "logging/logger.h"

namespace camcoretest {

struct FixedTilt : accelerometer::TiltSource {
    float getCurrentTilt() const override { return tilt; }
    float tilt = 0.0f;
};

struct CropReport {
    int pipeline;
    int sensor;
    director::RotatedRectangle crop;
};

// The boot-progress numbers written from now on, in order: the attribute is
// replaced by a pipe that keeps every write.
class ProgressTrail {
public:
    ProgressTrail() : path_(boardtest::shared_sysroot().path("/sys/class/hwmon/hwmon0/hwmon_scratch1"))
    {
        ::unlink(path_.c_str());
        ::mkfifo(path_.c_str(), 0644);
        fd_ = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    }
    ~ProgressTrail()
    {
        ::close(fd_);
        ::unlink(path_.c_str());
    }
    ProgressTrail(ProgressTrail const&) = delete;
    ProgressTrail& operator=(ProgressTrail const&) = delete;

    // Everything written since the last call.
    std::vector<int> take()
    {
        std::string text;
        char buffer[512];
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<size_t>(n));
        std::vector<int> out;
        std::istringstream in(text);
        for (int n; in >> n;)
            out.push_back(n);
        return out;
    }

private:
    std::string path_;
    int fd_ = -1;
};

class VideoControlBoard : public AaaBoardTest {
protected:
    using Framing = director::Framing;

    void SetUp() override
    {
        AaaBoardTest::SetUp();
        layer = &screen.createLayer();
        diagnostics = std::make_unique<KorvaneDiagnostics>(*layer, scheduler, config());
        metadata = std::make_unique<ConferenceControl::VoiceFollowMetaData>(
            Framing::fullOverview(config().getPrimaryCamera()), [](std::vector<unsigned char>&) {},
            logging::getNullLogger(), true);
    }
    void TearDown() override
    {
        video.reset();
        focus_korvane_stop();
        metadata.reset();
        diagnostics.reset();
        logging::getLogger("VideoControl").enableDebugLevel(0);
        AaaBoardTest::TearDown();
    }

    // Builds video control on pipelines as the video start-up leaves them:
    // running, with shadow registers.
    void start()
    {
        ipp_resume(iomapbus());
        step_frames(1);
        build();
    }
    // Builds video control with reporters that keep what they are told.
    void build()
    {
        video = std::make_unique<KorvaneVideoControl>(config(), *diagnostics, scheduler, tilt, *metadata);
        video->setCropReporter([this](int pipeline, int sensor, director::RotatedRectangle const& crop) {
            reports.push_back({pipeline, sensor, crop});
        });
        video->setCameraLightingConditionsReporter(
            [this](Velka::LightingConditions c) { lighting.push_back(static_cast<int>(c)); });
    }
    // Powers the board on again with `config`, its lens motors behind the
    // motor driver.
    void refitBoard(board::BoardConfig const& config)
    {
        refit(config);
        kv_devops_install(KV_DEVCLASS_LENS_MOTOR, board().lens_motors().ops());
    }
    // Frames of the board with the scheduler's events in step.
    void frames(int n)
    {
        for (int i = 0; i < n; ++i)
            frame();
    }
    // Enough frames for a switch to another lens: image control waits up to
    // a second for that lens's focus.
    void settle() { frames(45); }

    static director::Config const& config() { return director::korvaneConfig(); }
    static director::CameraTraits const& camera(char id) { return config().getCameraById(id); }
    // A 16:9 framing of the given width about (x, y) on a camera.
    static Framing framing(char lens, float x, float y, float width, director::FramingType type)
    {
        return Framing(director::Crop({x, y}, width, width * 9.0f / 16.0f), camera(lens), type);
    }
    std::vector<CropReport> reportsOf(int pipeline) const
    {
        std::vector<CropReport> out;
        for (CropReport const& r : reports)
            if (r.pipeline == pipeline)
                out.push_back(r);
        return out;
    }
    uint32_t frameCounter() { return ioread32(get_ipp(0)[IPP_FRAMEBUFFER], FB_FRAME_COUNTER); }
    void setFrameCounter(uint32_t value) { iowrite32(get_ipp(0)[IPP_FRAMEBUFFER], FB_FRAME_COUNTER, value); }

    FixedTilt tilt;
    ScreenBufferOverlay screen;
    overlay::Layer* layer = nullptr;
    std::unique_ptr<KorvaneDiagnostics> diagnostics;
    std::unique_ptr<ConferenceControl::VoiceFollowMetaData> metadata;
    std::unique_ptr<KorvaneVideoControl> video;
    std::vector<CropReport> reports;
    std::vector<int> lighting;
};

} // namespace camcoretest
