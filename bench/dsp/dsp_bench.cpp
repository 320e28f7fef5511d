// The audio library's transforms and filters beside FFTW on the same
// buffers. MFLOPS are counted the FFTW way (5 N log2 N for a complex
// transform, 2.5 N log2 N for a real one, 2 per tap and output for a FIR),
// so the numbers compare across implementations, not with real flop counts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fftw3.h>
#include <random>
#include <vector>

#include "dsplib/cfft.h"
#include "dsplib/fir.h"
#include "dsplib/voicefollow.h"
#include "vector_width.h"

namespace {

// Returns n floats between -1 and 1 that the caller has to release with fftwf_free. The generator
// starts from the same seed in each call, so runs repeat and two buffers of one benchmark begin
// with the same values.
float* fresh(size_t n)
{
    // FFTW's allocator gives the alignment its SIMD code wants, which plain malloc need not give.
    auto* p = static_cast<float*>(fftwf_malloc(n * sizeof(float)));
    std::mt19937 gen(1);
    std::uniform_real_distribution<float> d(-1, 1);
    for (size_t i = 0; i < n; ++i)
        p[i] = d(gen);
    return p;
}

// Takes the operations of one iteration. The counter holds millions of operations in total, and
// kIsRate divides that by the elapsed time.
void report(benchmark::State& state, double flops)
{
    state.counters["MFLOPS"] =
        benchmark::Counter(flops * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

// A filter of `taps` taps making `outputs` samples per call: its rate and
// its time per output sample, so that filters with and without decimation
// compare.
void report_fir(benchmark::State& state, int taps, int outputs)
{
    report(state, 2.0 * taps * outputs);
    // The rate of outputs per second, inverted to seconds per output: 480 outputs in 4.8 us show
    // as 10 ns.
    state.counters["time/output"] = benchmark::Counter(double(outputs) * double(state.iterations()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The length has to be a power of two, which the registered range keeps to. Complex values take
// two floats each, hence buffers of 2 n.
void ComplexFft(benchmark::State& state)
{
    const int n = int(state.range(0));
    float *x = fresh(2 * size_t(n)), *y = fresh(2 * size_t(n));
    // Counting trailing zero bits gives the logarithm only for a power of two: 64 gives 6.
    const int log2n = __builtin_ctz(unsigned(n));
    for (auto _ : state) {
        cfft_pow2_conjpair_splitrad_c89(n, log2n, x, y);
        benchmark::DoNotOptimize(y);
    }
    report(state, 5.0 * n * log2n);
    fftwf_free(x);
    fftwf_free(y);
}

void ComplexFftFftw(benchmark::State& state)
{
    const int n = int(state.range(0));
    float *x = fresh(2 * size_t(n)), *y = fresh(2 * size_t(n));
    auto* in = reinterpret_cast<fftwf_complex*>(x);
    auto* out = reinterpret_cast<fftwf_complex*>(y);
    // FFTW_MEASURE tries out several algorithms and takes far longer than one transform, so the
    // plan is made before the loop.
    fftwf_plan plan = fftwf_plan_dft_1d(n, in, out, FFTW_FORWARD, FFTW_MEASURE);
    for (auto _ : state) {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(y);
    }
    report(state, 5.0 * n * std::log2(n));
    fftwf_destroy_plan(plan);
    fftwf_free(x);
    fftwf_free(y);
}

// The tables are generated once for the length and reused by each call, so their cost is left out
// of the time, like FFTW's planning in the counterpart below.
void RealFft(benchmark::State& state)
{
    const int n = int(state.range(0));
    // A real transform of n samples has n / 2 + 1 complex bins, which take n + 2 floats: 130 for n
    // = 128.
    float *x = fresh(size_t(n)), *y = fresh(size_t(n) + 2), *tmp = fresh(size_t(n) + 2);
    std::vector<float> a(static_cast<size_t>(n)), b(static_cast<size_t>(n));
    voicefollow_generateAbTables(a.data(), b.data(), n / 2);
    for (auto _ : state) {
        voicefollow_realFft(n, x, nullptr, y, 0, a.data(), b.data(), tmp);
        benchmark::DoNotOptimize(y);
    }
    report(state, 2.5 * n * std::log2(n));
    fftwf_free(x);
    fftwf_free(y);
    fftwf_free(tmp);
}

void RealFftFftw(benchmark::State& state)
{
    const int n = int(state.range(0));
    float *x = fresh(size_t(n)), *y = fresh(size_t(n) + 2);
    // The real-to-complex transform leaves an input separate from its output untouched, so each
    // execution works on the same x.
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, x, reinterpret_cast<fftwf_complex*>(y), FFTW_MEASURE);
    for (auto _ : state) {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(y);
    }
    report(state, 2.5 * n * std::log2(n));
    fftwf_destroy_plan(plan);
    fftwf_free(x);
    fftwf_free(y);
}

constexpr int kFirBlock = 480;

// Output samples of a block of kFirBlock inputs decimated by `step`.
int decimated_count(int step)
{
    // Counts the inputs 0, step, 2 * step and so on below kFirBlock, rounding up: step 3 gives 479
    // / 3 + 1 = 160. The output buffers are sized by it.
    return (kFirBlock - 1) / step + 1;
}

// Filters without state between calls: the samples a filter needs beyond the block are part of x.
void FirBlock(benchmark::State& state)
{
    const int nh = int(state.range(0));
    // Output j needs x[j] to x[j + nh - 1], so the last of the 480 outputs reaches nh - 1 samples
    // past the block.
    float *x = fresh(size_t(kFirBlock + nh - 1)), *h = fresh(size_t(nh)), *r = fresh(kFirBlock);
    for (auto _ : state) {
        sp_fir_gen(x, h, r, nh, kFirBlock);
        benchmark::DoNotOptimize(r);
    }
    report_fir(state, nh, kFirBlock);
    fftwf_free(x);
    fftwf_free(h);
    fftwf_free(r);
}

// The same work at the 128-bit width, the camera's own.
template <void (*Bench)(benchmark::State&)>
void At128(benchmark::State& state)
{
    // The width is a setting of the library that outlasts this call; without restoring it the
    // benchmarks that run later would stay at 128 bits.
    const dsp::VectorWidth chosen = dsp::vector_width();
    dsp::select_vector_width(dsp::VectorWidth::bits128);
    Bench(state);
    dsp::select_vector_width(chosen);
}

// The same outputs by overlap-save convolution with FFTW: segments of n
// samples, each transformed, multiplied by the taps' spectrum and
// transformed back, keeping the n - nh + 1 outputs the wrap-around leaves
// intact.
void FirBlockFftwOverlapSave(benchmark::State& state)
{
    const int nh = int(state.range(0));
    int n = 64;
    // Doubles the segment until it is at least eight times the filter or holds the whole block at
    // once. 4 taps stay at 64, 64 taps give 512, and 512 taps stop at 1024 because 991 samples
    // already cover the block.
    while (n < 8 * nh && n < kFirBlock + nh - 1)
        n *= 2;
    const int keep = n - nh + 1;
    // Rounded up to whole segments: for 4 taps keep is 61 and 8 segments make 488 outputs, a
    // little more than the block.
    const int segments = (kFirBlock + keep - 1) / keep;
    // The last segment starts at (segments - 1) * keep and reads n samples, which ends exactly
    // here; r likewise has room for whole segments.
    const int padded = segments * keep + nh - 1;
    float *x = fresh(size_t(padded)), *h = fresh(size_t(nh)), *r = fresh(size_t(segments * keep));
    float* seg = fresh(size_t(n));
    float* back = fresh(size_t(n));
    auto* spec = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * size_t(n / 2 + 1)));
    auto* taps = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * size_t(n / 2 + 1)));
    // Planning with FFTW_MEASURE overwrites the arrays it is given, so both plans have to exist
    // before the taps are written to seg.
    fftwf_plan forward = fftwf_plan_dft_r2c_1d(n, seg, spec, FFTW_MEASURE);
    fftwf_plan inverse = fftwf_plan_dft_c2r_1d(n, spec, back, FFTW_MEASURE);
    // r[j] = sum h[i] x[j+i] is the convolution with the reversed taps.
    std::fill(seg, seg + n, 0.0f);
    // FFTW does not normalise: a forward and an inverse transform together multiply by n. Dividing
    // the taps by n once takes care of that outside the timed loop.
    for (int i = 0; i < nh; ++i)
        seg[i] = h[nh - 1 - i] / float(n);
    fftwf_execute(forward);
    // The plan writes to spec each time it runs, so the taps' spectrum needs a copy of its own.
    std::memcpy(taps, spec, sizeof(fftwf_complex) * size_t(n / 2 + 1));
    for (auto _ : state) {
        for (int s = 0; s < segments; ++s) {
            std::copy(x + s * keep, x + s * keep + n, seg);
            fftwf_execute(forward);
            // The spectrum of real input is symmetric, so the bins 0 to n / 2 are enough.
            for (int k = 0; k <= n / 2; ++k) {
                // Both parts are computed before either is stored, as each needs the old real and
                // imaginary values.
                const float re = spec[k][0] * taps[k][0] - spec[k][1] * taps[k][1];
                const float im = spec[k][0] * taps[k][1] + spec[k][1] * taps[k][0];
                spec[k][0] = re;
                spec[k][1] = im;
            }
            // The complex-to-real transform destroys its input; the next segment's forward
            // transform fills spec again.
            fftwf_execute(inverse);
            // The first nh - 1 samples are spoiled by the wrap-around. The rest are keep samples,
            // so the segments' outputs join without a gap.
            std::copy(back + nh - 1, back + n, r + s * keep);
        }
        benchmark::DoNotOptimize(r);
    }
    // Counted as the direct filter's work on kFirBlock outputs, not as the transforms' own
    // operations, so that the figure stands directly beside FirBlock's.
    report(state, 2.0 * nh * kFirBlock);
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(inverse);
    for (void* p : {static_cast<void*>(x), static_cast<void*>(h), static_cast<void*>(r), static_cast<void*>(seg),
                    static_cast<void*>(back), static_cast<void*>(spec), static_cast<void*>(taps)})
        fftwf_free(p);
}

// Here the history lives in the delay line dl and not in x, so x is just the block. The position p
// that one call returns goes into the next, which makes the iterations one continuous stream.
void FirStream(benchmark::State& state)
{
    const int nh = int(state.range(0));
    float *x = fresh(kFirBlock), *h = fresh(size_t(nh)), *r = fresh(kFirBlock);
    std::vector<float> dl(size_t(nh), 0.0f);
    int p = 0;
    for (auto _ : state) {
        p = sp_fir_filter(x, h, dl.data(), p, r, nh, kFirBlock);
        benchmark::DoNotOptimize(r);
    }
    report_fir(state, nh, kFirBlock);
    fftwf_free(x);
    fftwf_free(h);
    fftwf_free(r);
}

// The decimating filters: arguments taps and step.
void FirDecimate(benchmark::State& state)
{
    // Only the outputs that are kept enter the rate, so a larger step means less counted work per
    // call for the same 480 inputs.
    const int nh = int(state.range(0)), step = int(state.range(1));
    const int count = decimated_count(step);
    float *x = fresh(size_t(kFirBlock + nh - 1)), *h = fresh(size_t(nh)), *r = fresh(size_t(count));
    for (auto _ : state) {
        sp_fir_gen_downsample(x, h, r, nh, kFirBlock, step);
        benchmark::DoNotOptimize(r);
    }
    report_fir(state, nh, count);
    fftwf_free(x);
    fftwf_free(h);
    fftwf_free(r);
}

void FirStreamDecimate(benchmark::State& state)
{
    const int nh = int(state.range(0)), step = int(state.range(1));
    const int count = decimated_count(step);
    float *x = fresh(kFirBlock), *h = fresh(size_t(nh)), *r = fresh(size_t(count));
    std::vector<float> dl(size_t(nh), 0.0f);
    // Both carry over between calls: p is the place in the delay line, and phase is passed by
    // address so that the filter can update it.
    int p = 0, phase = 0;
    for (auto _ : state) {
        // kFirBlock is a multiple of the steps used: the phase stays 0.
        p = sp_fir_filter_downsample(x, h, dl.data(), p, r, nh, kFirBlock, &phase, step);
        benchmark::DoNotOptimize(r);
    }
    report_fir(state, nh, count);
    fftwf_free(x);
    fftwf_free(h);
    fftwf_free(r);
}

// The sizes double from 64 to 8192, so they are all powers of two.
BENCHMARK(ComplexFft)->RangeMultiplier(2)->Range(64, 8192);
BENCHMARK(At128<ComplexFft>)->Name("ComplexFft128")->RangeMultiplier(2)->Range(64, 8192);
BENCHMARK(ComplexFftFftw)->RangeMultiplier(2)->Range(64, 8192);
// Twice the complex sizes, so that the half length n / 2 used for the tables runs over the same 64
// to 8192.
BENCHMARK(RealFft)->RangeMultiplier(2)->Range(128, 16384);
BENCHMARK(At128<RealFft>)->Name("RealFft128")->RangeMultiplier(2)->Range(128, 16384);
BENCHMARK(RealFftFftw)->RangeMultiplier(2)->Range(128, 16384);
BENCHMARK(FirBlock)->RangeMultiplier(2)->Range(4, 512);
BENCHMARK(At128<FirBlock>)->Name("FirBlock128")->RangeMultiplier(2)->Range(4, 512);
BENCHMARK(FirBlockFftwOverlapSave)->RangeMultiplier(2)->Range(4, 512);
BENCHMARK(FirStream)->RangeMultiplier(2)->Range(4, 512);
// Taps, then decimation step.
const std::vector<std::vector<int64_t>> kDecimateArgs = {{2, 3, 5, 8, 16, 64, 512}, {2, 3, 4}};
// Each of the 7 tap counts is combined with each of the 3 steps, which makes 21 runs.
BENCHMARK(FirDecimate)->ArgsProduct(kDecimateArgs);
BENCHMARK(FirStreamDecimate)->ArgsProduct(kDecimateArgs);

} // namespace

BENCHMARK_MAIN();
