// The cost of keeping people: one 100 ms tick of the tracker with its timing
// rules for 1, 8 and 32 people whose faces were seen, and one motion report
// on the wide camera's 78 x 45 grid at 10 % and 50 % motion.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "director/BitGrid.h"
#include "director/FaceDetectionRules.h"
#include "director/Framing.h"
#include "director/MotionAnalyzer.h"
#include "director/PeopleUpkeepRules.h"
#include "director/ProductProfiles.h"
#include "director/RuleBasedTracker.h"
#include "director/TrackingRuleChain.h"
#include "director/Trigonometry.h"
#include "director/UpdateActiveSpeaker.h"
#include "seated_row.h"

namespace {

using namespace director;
using namespace director::detail;

using benchdirector::row;

// Runs 120 untimed ticks first, then goes on with the same frame counter, so that the timed ticks
// follow the warm-up without a break in the tracker's input.
void BM_TrackerTick(benchmark::State& state)
{
    int const count = static_cast<int>(state.range(0));
    TrackingParameters parameters;
    RuleBasedTracker tracker;
    TrackingRuleParts parts;
    // The parts hold plain pointers, so parameters stays a local that lives as long as the
    // tracker's use of it.
    parts.parameters = &parameters;
    parts.camera = &korvaneConfig().getPrimaryCamera();
    addTrackingRules(tracker, parts);
    tracker.start();
    // A full history first.
    int frame = 0;
    for (; frame < 120; ++frame) {
        tracker.onFaceDetect(row(count, frame));
        tracker.tick();
    }
    for (auto _ : state) {
        // Building the faces and handing them over happens with the timer paused; the reported
        // time is that of tick() alone.
        state.PauseTiming();
        tracker.onFaceDetect(row(count, frame++));
        state.ResumeTiming();
        tracker.tick();
    }
    state.counters["people"] = static_cast<double>(tracker.getAllPeople().size());
}
BENCHMARK(BM_TrackerTick)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);

// The argument is the share of moving cells in percent. The grid is filled once before the loop,
// so the timed part is only the rule's handling of it, with eight people whatever the share.
void BM_MotionReport(benchmark::State& state)
{
    double const share = static_cast<double>(state.range(0)) / 100.0;
    CameraTraits const& camera = korvaneConfig().getPrimaryCamera();
    MotionAnalyzer analyzer(Framing::fullOverview(camera));
    UpdatePersonFromMotion rule(analyzer);
    std::vector<Person> people;
    for (ObjectDetectionGlobal const& d : row(8, 0)) {
        people.emplace_back(d.getPosition(), 1.0f);
    }
    // Motion in blobs around random centres until the share is reached.
    std::mt19937 random(7);
    BitGrid grid(78, 45);
    // The grid has 78 * 45 = 3510 cells, so 10 % asks for 351 of them and 50 % for 1755.
    std::size_t const wanted = static_cast<std::size_t>(share * 78 * 45);
    std::size_t set = 0;
    while (set < wanted) {
        int const c = static_cast<int>(random() % 78);
        int const r = static_cast<int>(random() % 45);
        // A blob is up to 5 x 5 cells. Both loops also test the count, so the last blob is cut
        // short and the share is met exactly.
        for (int dr = -2; dr <= 2 && set < wanted; ++dr) {
            for (int dc = -2; dc <= 2 && set < wanted; ++dc) {
                int col = c + dc;
                int rw = r + dr;
                // Near an edge the indices can be negative, such as -2 for c = 0 and dc = -2. They
                // have to be clamped before the casts below, which would turn them into huge
                // unsigned values.
                grid.clamp(col, rw);
                // Blobs overlap and clamped cells coincide; only a cell that was still clear
                // counts towards the share.
                if (!grid.get_cell(static_cast<std::size_t>(col), static_cast<std::size_t>(rw))) {
                    grid.set_cell(static_cast<std::size_t>(col), static_cast<std::size_t>(rw), true);
                    ++set;
                }
            }
        }
    }
    int tick = 0;
    for (auto _ : state) {
        rule.onMotionDetect(grid, ++tick, people);
    }
}
BENCHMARK(BM_MotionReport)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
