// The cost of a debug line that is switched off, which every hot path pays.
#include <benchmark/benchmark.h>

#include "logging/hlog.h"
#include "logging/log.h"
#include "logging/logger.h"

namespace {

struct LogSetUp {
    LogSetUp() { Log_globInitOnce(); }
};

// A function-local static runs Log_globInitOnce() on the first call only, so both benchmarks that
// need it, and repeated runs of either while the iteration count settles, can call this before
// asking for a logger or context.
void set_up()
{
    static LogSetUp once;
}

void BM_ModuleLoggerDisabledDebug(benchmark::State& state)
{
    set_up();
    logging::Logger& log = logging::getLogger("BenchModule");
    int value = 0;
    for (auto _ : state) {
        log.debug(3, "value {}", value++);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ModuleLoggerDisabledDebug);

void BM_LogLibraryDisabledDebug(benchmark::State& state)
{
    set_up();
    log_ctx* ctx = Log_getCtx("BenchProcedural");
    int value = 0;
    for (auto _ : state) {
        Log_debug(ctx, 3, "value %d", value++);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LogLibraryDisabledDebug);

// Takes no logger or context, so unlike the two benchmarks above it runs without set_up().
void BM_HlogDisabledDebug(benchmark::State& state)
{
    int value = 0;
    for (auto _ : state) {
        hlog_debug("value %d", value++);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_HlogDisabledDebug);

} // namespace

BENCHMARK_MAIN();
