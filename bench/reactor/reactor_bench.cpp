// Reactor dispatch rate and cross-thread job latency.
#include <benchmark/benchmark.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "reactor/Listener.h"
#include "reactor/RemoteInvoker.h"

namespace {

void signal_fd(int fd)
{
    uint64_t one = 1;
    if (write(fd, &one, sizeof one) != sizeof one)
        abort();
}

void drain_fd(int fd)
{
    uint64_t n;
    if (read(fd, &n, sizeof n) != sizeof n)
        abort();
}

// Two eventfds hand one event back and forth: each dispatch reads its own
// descriptor, signals the other and re-arms itself, so every poll carries
// exactly one event.
void BM_ReactorPingPong(benchmark::State& state)
{
    socklib::Listener listener(-1);
    int a = eventfd(0, EFD_NONBLOCK), b = eventfd(0, EFD_NONBLOCK);
    std::function<void(int)> on_a, on_b;
    on_a = [&](int fd) {
        drain_fd(fd);
        signal_fd(b);
        listener.enable_in(fd, on_a);
    };
    on_b = [&](int fd) {
        drain_fd(fd);
        signal_fd(a);
        listener.enable_in(fd, on_b);
    };
    listener.register_descriptor(a);
    listener.register_descriptor(b);
    listener.enable_in(a, on_a);
    listener.enable_in(b, on_b);
    signal_fd(a);
    for (auto _ : state)
        benchmark::DoNotOptimize(listener.poll(-1));
    state.SetItemsProcessed(state.iterations());
    listener.remove(a);
    listener.remove(b);
    close(a);
    close(b);
}
BENCHMARK(BM_ReactorPingPong);

int64_t now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Each producer posts a job stamped with its posting time and waits until
// it has run before posting the next, so the figure is the wake-up path and
// the contention of the other producers, not a backlog. The reactor thread
// records how long each job waited; reported as p50 and p99.
void BM_RemoteInvokerLatency(benchmark::State& state)
{
    const int producers = static_cast<int>(state.range(0));
    constexpr int jobs_per_producer = 500;
    socklib::Listener listener(-1);
    RemoteInvoker invoker(listener);
    std::vector<int64_t> latencies;
    for (auto _ : state) {
        size_t target = latencies.size() + static_cast<size_t>(producers) * jobs_per_producer;
        std::vector<std::thread> threads;
        for (int p = 0; p < producers; ++p) {
            threads.emplace_back([&latencies] {
                std::atomic<int> ran{0};
                for (int i = 0; i < jobs_per_producer; ++i) {
                    int64_t posted = now_ns();
                    RemoteInvoker::enqueue([&latencies, &ran, posted] {
                        latencies.push_back(now_ns() - posted);
                        ++ran;
                    });
                    while (ran.load() <= i)
                        std::this_thread::yield();
                }
            });
        }
        while (latencies.size() < target)
            listener.poll(100);
        for (auto& t : threads)
            t.join();
    }
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        state.counters["p50_ns"] = static_cast<double>(latencies[latencies.size() / 2]);
        state.counters["p99_ns"] = static_cast<double>(latencies[latencies.size() * 99 / 100]);
    }
    state.SetItemsProcessed(static_cast<int64_t>(latencies.size()));
}
BENCHMARK(BM_RemoteInvokerLatency)->Arg(1)->Arg(4)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
