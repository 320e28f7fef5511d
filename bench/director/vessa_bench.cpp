// One 10 Hz decision tick of the two-camera director with twelve people in
// the room and one of them talking, as a share of the 100 ms period.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "director/CameraConnector.h"
#include "director/Director.h"
#include "director/DirectorFactory.h"
#include "director/EventClockScheduler.h"
#include "director/Logger.h"
#include "director/ObjectDetectionGlobal.h"
#include "director/ProductProfiles.h"
#include "director/SimulatedEventClock.h"
#include "director/StateObserver.h"
#include "director/VideoSwitch.h"

namespace {

using namespace std::chrono_literals;
using namespace director;

// Drops the messages, so that no output is written during the timed ticks.
struct QuietLogger : Logger {
    void print_error(std::string_view, fmt::format_args&&) const override {}
    void print_info(std::string_view, fmt::format_args&&) const override {}
    void print_debug(std::string_view, fmt::format_args&&) const override {}
    void print_internal(std::string_view, fmt::format_args&&) const override {}
};

struct QuietObserver : StateObserver {
    void switched_state(State) override {}
};

// Arrives 200 ms after each command.
struct QuickCamera : CameraConnector {
    explicit QuickCamera(Scheduler& scheduler) : scheduler(scheduler) {}
    void registerHandler(CameraEventHandler* h) override { handler = h; }
    void unregisterHandler() override { handler = nullptr; }
    void setFocus(float) override {}
    void printText(char const*, int, int, int, int) override {}
    void drawSquare(int, int, int, int, bool) override {}
    void clearOsd() override {}
    // Returns at once and reports the arrival later through the scheduler, with the position
    // exactly as commanded.
    void moveTo(float azimuth, float elevation, float optical, float digital) override
    {
        // The callback keeps a bare this, so the camera has to outlive any arrival still pending
        // on the scheduler.
        scheduler.schedule(
            [this, azimuth, elevation, optical, digital] {
                // Tested on arrival and not when the command is given, because the handler may be
                // unregistered during the 200 ms between.
                if (handler != nullptr)
                    handler->on_camera_at_new_position(azimuth, elevation, optical, digital);
            },
            200ms);
    }

    Scheduler& scheduler;
    CameraEventHandler* handler = nullptr;
};

// Answers at once with the camera selected last. Until the first selection shown is 0 and both
// queries return false.
struct FollowingSwitch : VideoSwitch {
    void selectRightCamera() override { shown = 'R'; }
    void selectLeftCamera() override { shown = 'L'; }
    bool leftCameraSelected() override { return shown == 'L'; }
    bool rightCameraSelected() override { return shown == 'R'; }
    char shown = 0;
};

constexpr int people = 12;

// Simulated time and measured time are separate here: the clock moves 100 ms per period, while the
// steady clock measures what computing that period costs.
void BM_VessaTickTwelvePeople(benchmark::State& state)
{
    // The order of these locals matters: the director comes after the objects it is given and is
    // destroyed before them, and the scheduler comes after the clock it is built on.
    SimulatedEventClock clock;
    EventClockScheduler scheduler(clock);
    QuietLogger logger;
    QuietObserver observer;
    FollowingSwitch videoSwitch;
    QuickCamera right(scheduler), left(scheduler);
    std::unique_ptr<Director> director(
        DirectorFactory::createVessaDirector(vessaConfig(), logger, scheduler, videoSwitch, observer, right, left,
                                             CameraOffset{}, CameraOffset{}, false, SwitchingMode::Standard));
    std::vector<ObjectDetectionGlobal> faces;
    for (int i = 0; i < people; ++i) {
        // Twelve people at steps of 6 degrees, from -33 for i = 0 to 33 for i = 11.
        float const azimuth = -33.0f + 6.0f * static_cast<float>(i);
        // The pixel column falls as the azimuth grows: 2 * (960 + 660) = 3240 at -33 degrees and 2
        // * (960 - 660) = 600 at 33. The second coordinate alternates between 0 and 2, and the ids
        // start at 1.
        faces.emplace_back(azimuth, (i % 2) * 2.0f, 4.0f, 0u, PixelPosition(2 * (960 - 20 * (i * 6 - 33)), 540), 'R',
                           static_cast<unsigned>(i + 1));
    }
    // The voice comes exactly from the fifth person, at -33 + 4 * 6 = -9 degrees.
    AudioPositionEstimate const talker(faces[4].getPosition(), 0.7f);
    // One period is two audio estimates 50 ms apart and then one set of faces, so audio arrives at
    // 20 Hz and faces at 10 Hz.
    auto period = [&] {
        for (int half = 0; half < 2; ++half) {
            // The call takes a pointer to a non-const estimate, so each call gets its own copy and
            // talker stays as it was.
            AudioPositionEstimate heard = talker;
            director->on_incoming_audio_tracking_data(&heard, true, true, true, false, false, false);
            clock.advance(50ms);
        }
        director->onFaceDetect(faces);
    };
    // The 400 periods that follow cover 40 simulated seconds and are not timed.
    director->start();
    // Long enough for the room's faces to count as a widescope.
    for (int i = 0; i < 400; ++i)
        period();
    double total = 0.0;
    for (auto _ : state) {
        auto const begin = std::chrono::steady_clock::now();
        period();
        std::chrono::duration<double> const spent = std::chrono::steady_clock::now() - begin;
        // The benchmark is registered with UseManualTime, so the library takes its time from this
        // value and each iteration has to set it.
        state.SetIterationTime(spent.count());
        total += spent.count();
    }
    // Mean seconds per period over the 0.1 s that a period stands for: a mean of 0.5 ms gives
    // 0.005.
    state.counters["share_of_period"] = total / static_cast<double>(state.iterations()) / 0.1;
}
BENCHMARK(BM_VessaTickTwelvePeople)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
