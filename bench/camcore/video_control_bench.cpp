// Video control on the simulated board with its four sensors, as the camera
// launcher runs it (the board's seams installed in the process, KVOS time on
// the board's clock):
//  - the frame loop's cost per frame (exposure, the focus trigger, white
//    balance, flicker detection, noise reduction and the 30 Hz focus step),
//    against the 16.7 ms frame period; the board's own work is left out;
//  - the time from a director framing to its crop registers written: the
//    event-loop time of the framing's own step (crop adjustment, the FPGA
//    limits search, image control's pending crop, the first apply step),
//    and, as a counter, the simulated time until the registers are written
//    (a frame for the shadow registers, more when the framing switches lens
//    and image control waits for that lens's focus, up to a second);
//  - the cost of one update of the director's regions of interest (image
//    control's focus regions with their history, and the metadata) for a
//    meeting of 6 and of 40 people, each person a little elsewhere at each
//    update as detections jitter.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "aaa-stats/aaa_stats.h"
#include "board/board.h"
#include "board/hwmon.h"
#include "board/seams.h"
#include "board/sysroot_file.h"
#include "camcore/KorvaneDiagnostics.h"
#include "camcore/KorvaneVideoControl.h"
#include "camcore/ScreenBufferOverlay.h"
#include "camcore/VoiceFollowMetaData.h"
#include "director/EventClockScheduler.h"
#include "director/ProductProfiles.h"
#include "director/RegionOfInterest.h"
#include "director/SimulatedEventClock.h"
#include "focus_korvane/focus_korvane.h"
#include "fpga/fpga.h"
#include "ipp/ipp.h"
#include "logging/log.h"
#include "logging/logger.h"
#include "testsupport/sysroot_fixture.h"

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::nanoseconds framePeriod{16'666'667};

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// The drivers map the board's device files once per process, so every run
// of a benchmark powers its board on in the same root.
testsupport::TempSysroot& sharedRoot()
{
    static testsupport::TempSysroot root;
    return root;
}

struct LevelTilt : accelerometer::TiltSource {
    float getCurrentTilt() const override { return 0.0f; }
};

// The board with powered sensors and statistics, the video start-up done,
// and video control on a scheduler of simulated time.
class Camera {
public:
    Camera() : board_((sharedRoot(), config()))
    {
        static const bool logReady = (Log_globInitOnce(), true);
        (void)logReady;
        board::install_seams(board_, board::SeamTime::Simulated);
        for (int i = 0; i < 4; ++i)
            board::write_sysroot_file(std::string(board::Hwmon::DIRECTORY) + "/power_sb" + std::to_string(i + 1),
                                      "on\n");
        board_.step(100ms);
        scene::Scene scene;
        scene.background.radiance = 5;
        scene.regions.push_back(scene::patch(20, 0, 38, 20, 30));
        board_.statistics().set_scene(scene);
        init_3a();
        ipp_resume(iomapbus());
        board_.step(board_.now() + 200ms);
        video =
            std::make_unique<KorvaneVideoControl>(director::korvaneConfig(), diagnostics_, scheduler, tilt_, metadata_);
    }
    ~Camera()
    {
        video.reset();
        focus_korvane_stop();
        exit_3a();
        board::remove_seams();
    }
    Camera(Camera const&) = delete;
    Camera& operator=(Camera const&) = delete;

    void stepFrame() { board_.step(board_.now() + framePeriod); }

    director::SimulatedEventClock clock;
    director::EventClockScheduler scheduler{clock};
    std::unique_ptr<KorvaneVideoControl> video;

private:
    static board::BoardConfig config()
    {
        board::BoardConfig c;
        c.frame_period = framePeriod;
        return c;
    }

    board::Board board_;
    LevelTilt tilt_;
    ScreenBufferOverlay screen_;
    KorvaneDiagnostics diagnostics_{screen_.createLayer(), scheduler, director::korvaneConfig()};
    ConferenceControl::VoiceFollowMetaData metadata_{
        director::Framing::fullOverview(director::korvaneConfig().getPrimaryCamera()),
        [](std::vector<unsigned char>&) {}, logging::getNullLogger(), true};
};

// One frame period of the event loop: the frame-counter polls, the new
// frame's image control and the focus step.
void BM_FrameLoopPerFrame(benchmark::State& state)
{
    Camera camera;
    camera.video->setExposureConfig(Velka::CameraConfig{.exposure_auto = true, .face_exposure = false});
    for (auto _ : state) {
        state.PauseTiming();
        camera.stepFrame();
        state.ResumeTiming();
        camera.clock.advance(framePeriod);
    }
    // The share of the frame period the loop takes.
    state.counters["of_16.7ms"] = benchmark::Counter(static_cast<double>(state.iterations()) * 16.667e-3,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FrameLoopPerFrame)->Unit(benchmark::kMicrosecond);

// Argument 0: framings on the lens already shown; 1: every framing switches
// between the wide and the centre lens.
void BM_FramingToCropRegisters(benchmark::State& state)
{
    Camera camera;
    KorvaneVideoControl& video = *camera.video;
    int written = 0;
    video.setCropReporter([&written](int, int, director::RotatedRectangle const&) { ++written; });
    video.setMode(KorvaneVideoControl::CropMode, true);
    director::Config const& config = director::korvaneConfig();
    const bool switchLens = state.range(0) != 0;
    auto framing = [&](int n) {
        const char lens = switchLens ? (n % 2 ? 'C' : 'W') : 'C';
        const float x = n % 2 ? 0.1f : -0.1f;
        return director::Framing(director::Crop({x, 0.0f}, 1.0f, 0.5625f), config.getCameraById(lens),
                                 director::ClusterCloseUp);
    };
    std::chrono::nanoseconds simulated{0};
    std::vector<double> loopMicros;
    std::vector<double> simulatedMillis;
    int n = 0;
    for (auto _ : state) {
        const int before = written;
        const auto decided = camera.clock.now();
        const auto started = std::chrono::steady_clock::now();
        video.setFraming(framing(n++));
        loopMicros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started).count());
        // The board's frames load the shadow registers; the retries and
        // image control's gate run among the frame loop's work, which the
        // first benchmark measures.
        state.PauseTiming();
        while (written == before) {
            camera.stepFrame();
            camera.clock.advance(framePeriod);
        }
        state.ResumeTiming();
        simulated += camera.clock.now() - decided;
        simulatedMillis.push_back(std::chrono::duration<double, std::milli>(camera.clock.now() - decided).count());
    }
    state.counters["simulated_ms"] =
        benchmark::Counter(static_cast<double>(simulated.count()) / 1e6 / static_cast<double>(state.iterations()));
    // The single framings' spread: the event loop's own step, and the
    // simulated time until the registers are written.
    state.counters["loop_p50_us"] = percentile(loopMicros, 0.50);
    state.counters["loop_p99_us"] = percentile(loopMicros, 0.99);
    state.counters["sim_p50_ms"] = percentile(simulatedMillis, 0.50);
    state.counters["sim_p99_ms"] = percentile(simulatedMillis, 0.99);
}
// The frames between two framings are not timed but take their time; a
// bounded count keeps a run short.
BENCHMARK(BM_FramingToCropRegisters)->Arg(0)->Arg(1)->Iterations(200)->Unit(benchmark::kMicrosecond);

// Argument: the number of people, seated side by side across the wide
// lens's view at 2 to 5 m, their faces jittering by a few tenths of a degree
// from one update to the next.
void BM_RegionsOfInterestUpdate(benchmark::State& state)
{
    Camera camera;
    // Image control judges regions only once a crop is shown: the wide
    // lens's overview.
    KorvaneVideoControl& video = *camera.video;
    bool written = false;
    video.setCropReporter([&written](int, int, director::RotatedRectangle const&) { written = true; });
    video.setMode(KorvaneVideoControl::CropMode, true);
    video.setFraming(director::Framing::fullOverview(director::korvaneConfig().getCameraById('W')));
    for (int frame = 0; frame < 120 && !written; ++frame) {
        camera.stepFrame();
        camera.clock.advance(framePeriod);
    }
    if (!written) {
        state.SkipWithError("the overview framing never reached the crop registers");
        return;
    }
    const int people = static_cast<int>(state.range(0));
    std::vector<std::vector<director::RegionOfInterest>> updates(16);
    for (std::size_t u = 0; u < updates.size(); ++u)
        for (int p = 0; p < people; ++p) {
            const float azimuth = -50.0f + 100.0f * (static_cast<float>(p) + 0.5f) / static_cast<float>(people) +
                                  0.3f * std::sin(static_cast<float>(u * 7 + static_cast<std::size_t>(p)));
            const float elevation = -4.0f + 0.3f * std::cos(static_cast<float>(u * 5 + static_cast<std::size_t>(p)));
            const float distance = 2.0f + static_cast<float>(p % 4);
            updates[u].emplace_back(director::StandardCoordinate(azimuth + 3, elevation + 4, distance),
                                    director::StandardCoordinate(azimuth - 3, elevation - 8, distance), p == 0, true,
                                    false, "", "", p, 0, director::NotRequested, -1);
        }
    std::size_t n = 0;
    for (auto _ : state)
        video.setRegionsOfInterest(updates[n++ % updates.size()]);
}
BENCHMARK(BM_RegionsOfInterestUpdate)->Arg(6)->Arg(40)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
