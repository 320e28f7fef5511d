// The scheduler's cost per event, on virtual time and on the reactor's
// timerfd, and the cost of one 100 ms tick of a director with nobody in the
// room.
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <vector>

#include "director/CameraTraits.h"
#include "director/Config.h"
#include "director/EventClockScheduler.h"
#include "director/Framing.h"
#include "director/NameLabelPainter.h"
#include "director/ProductProfiles.h"
#include "director/RealEventClock.h"
#include "director/SimulatedEventClock.h"
#include "director/SystemState.h"
#include "director/VideoControlProxy.h"
#include "reactor/Listener.h"

namespace {

using namespace std::chrono_literals;
using namespace director;

constexpr int eventCount = 10000;

// Spread over 100 ms in an order that is not the due order, so insertion
// has to walk.
std::chrono::nanoseconds delayOf(int i)
{
    return std::chrono::microseconds((i * 7919) % 100000);
}

void BM_ScheduleAndRun10000EventsVirtualTime(benchmark::State& state)
{
    for (auto _ : state) {
        SimulatedEventClock clock;
        EventClockScheduler scheduler(clock);
        int runs = 0;
        for (int i = 0; i < eventCount; ++i)
            scheduler.schedule([&runs] { ++runs; }, delayOf(i));
        clock.advance(1s);
        benchmark::DoNotOptimize(runs);
    }
    state.SetItemsProcessed(state.iterations() * eventCount);
}
BENCHMARK(BM_ScheduleAndRun10000EventsVirtualTime)->Unit(benchmark::kMillisecond);

// All due at once, as after a stall: one timerfd re-arm and one reactor
// poll per event.
void BM_ScheduleAndRun10000EventsOnTheReactor(benchmark::State& state)
{
    socklib::Listener listener(-1);
    RealEventClock clock(listener);
    EventClockScheduler scheduler(clock);
    for (auto _ : state) {
        int runs = 0;
        for (int i = 0; i < eventCount; ++i)
            scheduler.schedule([&runs] { ++runs; }, std::chrono::nanoseconds(-i));
        while (runs < eventCount)
            listener.poll();
        benchmark::DoNotOptimize(runs);
    }
    state.SetItemsProcessed(state.iterations() * eventCount);
}
BENCHMARK(BM_ScheduleAndRun10000EventsOnTheReactor)->Unit(benchmark::kMillisecond);

struct NoVideo : VideoControl {
    void setFraming(Framing const&) override {}
    void setRegionsOfInterest(std::vector<RegionOfInterest> const&) override {}
    void setSecondaryFraming(Framing const&) override {}
};

struct NoLabels : NameLabelPainter {
    NoLabels() : NameLabelPainter(NameLabelConfig(0.29f, 0.0155f, 0.042f, 0.041f, 0.01f, 0.005f))
    {
    }
    void paint(std::vector<NameLabel> const&) override {}
};

// What a tick does that does not depend on the digital director: advance the
// history's tick, hand the (empty) people to video control and the name
// labels, and schedule the next tick.
void BM_EmptyDirectorTick(benchmark::State& state)
{
    SimulatedEventClock clock;
    EventClockScheduler scheduler(clock);
    SystemState systemState(scheduler);
    NoVideo video;
    detail::VideoControlProxy proxy(video);
    NoLabels labels;
    labels.set_framing(Framing::fullOverview(korvaneConfig().getPrimaryCamera()));
    labels.set_enabled(true);
    int tick = 0;
    std::function<void()> onTick = [&] {
        proxy.getFramingHistory().setTickNumber(++tick);
        std::vector<RegionOfInterest> const rois;
        proxy.setRegionsOfInterest(rois);
        labels.update(rois, systemState, scheduler.now());
        scheduler.schedule(onTick, 100ms);
    };
    scheduler.schedule(onTick, 100ms);
    for (auto _ : state)
        clock.advance(100ms);
    benchmark::DoNotOptimize(tick);
}
BENCHMARK(BM_EmptyDirectorTick);

} // namespace

BENCHMARK_MAIN();
