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

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <memory>

#include "director/CameraTraits.h"
#include "director/Config.h"
#include "director/Director.h"
#include "director/DirectorFactory.h"
#include "director/EventClockScheduler.h"
#include "director/Framing.h"
#include "director/Logger.h"
#include "director/NameLabelPainter.h"
#include "director/ObjectDetection.h"
#include "director/ObjectDetectionGlobal.h"
#include "director/ProductProfiles.h"
#include "director/RealEventClock.h"
#include "director/SimulatedEventClock.h"
#include "director/StateObserver.h"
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
    NoLabels() : NameLabelPainter(NameLabelConfig(0.29f, 0.0155f, 0.042f, 0.041f, 0.01f, 0.005f)) {}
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

// Instructions retired by this thread in user space, where the kernel lets
// us count them; -1 otherwise.
class InstructionCounter {
public:
    InstructionCounter()
    {
        perf_event_attr attr{};
        attr.type = PERF_TYPE_HARDWARE;
        attr.size = sizeof attr;
        attr.config = PERF_COUNT_HW_INSTRUCTIONS;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        fd_ = static_cast<int>(::syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
    }
    ~InstructionCounter()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    long long read() const
    {
        long long value = -1;
        if (fd_ < 0 || ::read(fd_, &value, sizeof value) != sizeof value)
            return -1;
        return value;
    }

private:
    int fd_ = -1;
};

struct QuietLog : Logger {
    void print_error(std::string_view, fmt::format_args&&) const override {}
    void print_info(std::string_view, fmt::format_args&&) const override {}
    void print_debug(std::string_view, fmt::format_args&&) const override {}
    void print_internal(std::string_view, fmt::format_args&&) const override {}
};

struct NoObserver : StateObserver {
    void switched_state(State) override {}
};

// One full tick of the stateful director with twenty people seated in view,
// their faces detected every tick: what the 100 ms budget has to hold.
void BM_DirectorTickWith20People(benchmark::State& state)
{
    SimulatedEventClock clock;
    EventClockScheduler scheduler(clock);
    NoVideo video;
    NoObserver observer;
    NoLabels labels;
    QuietLog log;
    std::unique_ptr<Director> director(
        DirectorFactory::createStatefulDirector(korvaneConfig(), log, scheduler, video, observer, labels, nullptr));
    // Live faces never give exactly the same detection twice: frozen ones
    // are held back by the director. All twenty sit inside the wide lens's
    // view, about 82 degrees across; a face beyond it is never tracked.
    unsigned jitter = 0;
    auto faces = [&jitter] {
        ++jitter;
        std::vector<ObjectDetectionGlobal> batch;
        for (int i = 0; i < 20; ++i) {
            float const azimuth = -38.0f + 4.0f * static_cast<float>(i);
            ObjectDetection const d(ObjectDetection::Face, i + 1,
                                    PixelPosition(static_cast<int>(2000 - azimuth * 40), 1400), 100 + jitter % 2, 0,
                                    900, 0);
            batch.emplace_back(StandardCoordinate(azimuth, 0, 3.0f), 3.0f, d, 'W');
        }
        return batch;
    };
    director->start();
    for (int i = 0; i < 50; ++i) { // until everybody is tracked
        director->onFaceDetect(faces());
        clock.advance(100ms);
    }
    InstructionCounter counter;
    long long const before = counter.read();
    auto const start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        director->onFaceDetect(faces());
        clock.advance(100ms);
    }
    long long const after = counter.read();
    std::chrono::duration<double> const elapsed = std::chrono::steady_clock::now() - start;
    if (before >= 0 && after >= 0)
        state.counters["instructions_per_tick"] =
            benchmark::Counter(static_cast<double>(after - before) / state.iterations());
    // The share of the 100 ms budget that one tick takes.
    state.counters["budget_share"] =
        benchmark::Counter(elapsed.count() / static_cast<double>(state.iterations()) / 0.1);
    state.counters["people"] = director->get_metrics().peopleCount;
    director->stop();
}
BENCHMARK(BM_DirectorTickWith20People);

} // namespace

BENCHMARK_MAIN();
