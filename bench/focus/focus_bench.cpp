// A complete focus search on a simulated contrast curve: 25 regions as the
// lens focuser gives them, the lens moving at once to wherever the searcher
// asks. Reports the steps a search takes and the time per sample.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "focus_common/FocusSearcher.h"
#include "tele_config.h"

namespace {

constexpr unsigned REGIONS = 25;

// Every region sharp at `peak`, each with its own height, over a floor.
void contrast(int position, double peak, uint32_t* values)
{
    for (unsigned r = 0; r < REGIONS; ++r) {
        const double off = (position - peak) / 3.0;
        values[r] = static_cast<uint32_t>(200 + (1000 + 40 * r) * std::exp(-off * off));
    }
}

// Arguments: the start position and the peak position.
void search(benchmark::State& state, const char* algorithm)
{
    const FocusSearchConfiguration config = focustest::teleConfig(REGIONS);
    const FocusSearchAlgorithm* entry = focusSearchAlgorithmGet(algorithm);
    const int start = static_cast<int>(state.range(0));
    const double peak = static_cast<double>(state.range(1));
    std::vector<uint32_t> values(REGIONS);
    int64_t samples = 0;
    int64_t searches = 0;
    for (auto _ : state) {
        std::unique_ptr<FocusSearcher> searcher(entry->create(&config));
        int pos = start;
        SearchDir last = DIRECTION_NONE;
        for (int i = 0; i < 1000 && !searcher->isLockedAndStopped(); ++i) {
            contrast(pos, peak, values.data());
            searcher->addSample({static_cast<double>(pos), values.data()});
            const Action a = searcher->nextAction();
            if (a.kind == ACTION_GOTO) {
                pos = static_cast<int>(std::lround(a.position));
            } else {
                if (!(last != DIRECTION_NONE && a.direction == -last))
                    pos += a.direction;
                last = a.direction;
            }
            ++samples;
        }
        benchmark::DoNotOptimize(pos);
        ++searches;
    }
    state.counters["steps"] = benchmark::Counter(static_cast<double>(samples) / static_cast<double>(searches));
    state.counters["time_per_sample"] =
        benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_DirSearch(benchmark::State& state)
{
    search(state, "DIR");
}
void BM_SweepSearch(benchmark::State& state)
{
    search(state, "SWEEP");
}

// Peak near, in the middle and far, from the middle and from either end.
void positions(benchmark::internal::Benchmark* b)
{
    for (int start : {101, 114, 127})
        for (int peak : {104, 111, 124})
            b->Args({start, peak});
}

BENCHMARK(BM_DirSearch)->Apply(positions);
BENCHMARK(BM_SweepSearch)->Args({114, 111});

} // namespace

BENCHMARK_MAIN();
