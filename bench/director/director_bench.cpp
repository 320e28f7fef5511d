// The scheduler's cost per event, on virtual time and on the reactor's
// timerfd, and the cost of one 100 ms tick of a director with nobody in the
// room.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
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

// Pseudo-random delays over 100 ms, the same sequence for the scheduler and
// for its baseline.
class Delays {
public:
    std::chrono::nanoseconds next()
    {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return std::chrono::nanoseconds{1000 + static_cast<int64_t>((state_ >> 33) % 100'000'000)};
    }

private:
    uint64_t state_ = 1;
};

// Spread evenly, so that filling the queue costs little whatever its
// structure; the random delays of the measured events then mix with these.
std::chrono::nanoseconds fillDelay(int64_t i, int64_t pending)
{
    return std::chrono::nanoseconds{1000 + i * (100'000'000 / pending)};
}

// The classic hold model: a steady number of pending events, each run
// rescheduling itself at a random delay. One iteration is one expiry, one
// run and one insertion.
void BM_SchedulerHold(benchmark::State& state)
{
    int64_t const pending = state.range(0);
    SimulatedEventClock clock;
    EventClockScheduler scheduler(clock);
    struct Context {
        EventClockScheduler& scheduler;
        Delays delays;
        std::function<void()> hold;
    } context{scheduler, {}, {}};
    // One pointer of capture keeps the action inside std::function's own
    // storage, as the baseline's.
    context.hold = [c = &context] { c->scheduler.schedule(c->hold, c->delays.next()); };
    for (int64_t i = 0; i < pending; ++i)
        scheduler.schedule(context.hold, fillDelay(i, pending));
    for (auto _ : state)
        clock.check_all();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SchedulerHold)->RangeMultiplier(10)->Range(100, 100000);

// The same hold model on a bare std::multimap keyed by due time.
void BM_MultimapHold(benchmark::State& state)
{
    int64_t const pending = state.range(0);
    struct Context {
        std::multimap<int64_t, std::function<void()>> queue;
        int64_t now = 0;
        Delays delays;
        std::function<void()> hold;
    } context;
    context.hold = [c = &context] { c->queue.emplace(c->now + c->delays.next().count(), c->hold); };
    for (int64_t i = 0; i < pending; ++i)
        context.queue.emplace(fillDelay(i, pending).count(), context.hold);
    for (auto _ : state) {
        auto first = context.queue.begin();
        context.now = first->first;
        std::function<void()> const action = std::move(first->second);
        context.queue.erase(first);
        action();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MultimapHold)->RangeMultiplier(10)->Range(100, 100000);

// A cancelable event scheduled among the pending ones and cancelled again.
void BM_SchedulerScheduleAndCancel(benchmark::State& state)
{
    int64_t const pending = state.range(0);
    SimulatedEventClock clock;
    EventClockScheduler scheduler(clock);
    Delays delays;
    for (int64_t i = 0; i < pending; ++i)
        scheduler.schedule([] {}, fillDelay(i, pending));
    for (auto _ : state) {
        std::unique_ptr<Token> token = scheduler.schedule_cancelable([] {}, delays.next());
        scheduler.cancel_event(*token);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SchedulerScheduleAndCancel)->RangeMultiplier(10)->Range(100, 100000);

void BM_MultimapScheduleAndCancel(benchmark::State& state)
{
    int64_t const pending = state.range(0);
    std::multimap<int64_t, std::function<void()>> queue;
    Delays delays;
    for (int64_t i = 0; i < pending; ++i)
        queue.emplace(fillDelay(i, pending).count(), [] {});
    for (auto _ : state) {
        auto const it = queue.emplace(delays.next().count(), [] {});
        queue.erase(it);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MultimapScheduleAndCancel)->RangeMultiplier(10)->Range(100, 100000);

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
