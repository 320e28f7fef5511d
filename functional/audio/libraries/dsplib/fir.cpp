#include "dsplib/fir.h"

#include <algorithm>
#include <cstring>

#include <utility>

#include "dsp_require.h"
#include "simd4.h"
#include "vector_width.h"

// Vectors wider than the default ABI's appear only inside functions built
// for them; the note about their calling convention does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

using dsp::hsum;
using dsp::ld4;
using dsp::splat;
using dsp::st4;
using dsp::v4sf;

// Up to three trailing floats in a zero-filled vector, so that no load
// passes the end of the caller's array.
v4sf ld_tail(const float* p, int n)
{
    float block[4] = {0, 0, 0, 0};
    std::memcpy(block, p, size_t(n) * sizeof(float));
    return ld4(block);
}

// sum h[i] x[i], i < n: four lanes over groups of four taps.
float dot(const float* h, const float* x, int n)
{
    v4sf acc = splat(0.0f);
    int i = 0;
    for (; i + 4 <= n; i += 4)
        acc += ld4(h + i) * ld4(x + i);
    if (i < n)
        acc += ld_tail(h + i, n - i) * ld_tail(x + i, n - i);
    return hsum(acc);
}

// Loads, stores and broadcasts for a vector type of any width. The kernels
// below are templates over it and always inlined, so that each is compiled
// for the instruction set of the entry point that uses it.
template <class V>
[[gnu::always_inline]] inline V ldv(const float* p)
{
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class V>
[[gnu::always_inline]] inline void stv(float* p, V v)
{
    std::memcpy(p, &v, sizeof v);
}

template <class V>
[[gnu::always_inline]] inline V splatv(float f)
{
    V v = {};
    return v + f;
}

template <class V>
constexpr int lanes = int(sizeof(V) / sizeof(float));

// Every vector kernel keeps consecutive outputs in the lanes of its
// accumulators and adds the taps one after another, so an output's value
// does not depend on the vector width or on which kernel computed it; only
// the last nr % 4 outputs, computed one at a time, sum in four lanes.

// Taps known at compile time and held in registers, sixteen outputs per
// pass. Returns the number of outputs done.
template <class V, int NH>
[[gnu::always_inline]] inline int taps_kernel(const float* x, const float* h, float* r, int nr)
{
    constexpr int L = lanes<V>, A = 16 / L;
    V t[NH];
    for (int i = 0; i < NH; ++i)
        t[i] = splatv<V>(h[i]);
    int j = 0;
    for (; j + 16 <= nr; j += 16) {
        V a[A] = {};
        for (int i = 0; i < NH; ++i)
            for (int k = 0; k < A; ++k)
                a[k] += t[i] * ldv<V>(x + j + k * L + i);
        for (int k = 0; k < A; ++k)
            stv(r + j + k * L, a[k]);
    }
    return j;
}

template <class V, int... NH>
[[gnu::always_inline]] inline int taps_kernels(const float* x, const float* h, float* r, int nh, int nr,
                                               std::integer_sequence<int, NH...>)
{
    int done = 0;
    ((nh == NH + 1 ? (done = taps_kernel<V, NH + 1>(x, h, r, nr), true) : false) || ...);
    return done;
}

// Three accumulators of outputs per pass (twelve outputs at 128 bits); the
// loads of the next tap overlap the products of the current one.
template <class V>
[[gnu::always_inline]] inline int pipelined_unroll12x(const float* x, const float* h, float* r, int nh,
                                                      int nr)
{
    constexpr int L = lanes<V>, W = 3 * L;
    int j = 0;
    for (; j + W <= nr; j += W) {
        const float* xj = x + j;
        V a0 = {}, a1 = {}, a2 = {};
        V t = splatv<V>(h[0]);
        V x0 = ldv<V>(xj), x1 = ldv<V>(xj + L), x2 = ldv<V>(xj + 2 * L);
        for (int i = 1; i < nh; ++i) {
            const V tn = splatv<V>(h[i]);
            const V y0 = ldv<V>(xj + i), y1 = ldv<V>(xj + L + i), y2 = ldv<V>(xj + 2 * L + i);
            a0 += t * x0;
            a1 += t * x1;
            a2 += t * x2;
            t = tn;
            x0 = y0;
            x1 = y1;
            x2 = y2;
        }
        a0 += t * x0;
        a1 += t * x1;
        a2 += t * x2;
        stv(r + j, a0);
        stv(r + j + L, a1);
        stv(r + j + 2 * L, a2);
    }
    return j;
}

// The wide part of the block filter at one vector width; returns the
// number of outputs done, the rest is left to the general loops.
template <class V>
[[gnu::always_inline]] inline int fir_blocks(const float* x, const float* h, float* r, int nh, int nr)
{
    if (nh <= 16)
        return taps_kernels<V>(x, h, r, nh, nr, std::make_integer_sequence<int, 16>{});
    if (nr > 16)
        return pipelined_unroll12x<V>(x, h, r, nh, nr);
    return 0;
}

int fir_blocks_128(const float* x, const float* h, float* r, int nh, int nr)
{
    return fir_blocks<v4sf>(x, h, r, nh, nr);
}

#if defined(__x86_64__)
typedef float v8sf __attribute__((vector_size(32)));

// No FMA: a fused product would round differently from the 128-bit path.
__attribute__((target("avx2"))) int fir_blocks_256(const float* x, const float* h, float* r, int nh, int nr)
{
    return fir_blocks<v8sf>(x, h, r, nh, nr);
}

bool has_256()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#else
bool has_256()
{
    return false;
}
#endif

using Blocks = int (*)(const float*, const float*, float*, int, int);

Blocks& blocks()
{
#if defined(__x86_64__)
    static Blocks chosen = has_256() ? fir_blocks_256 : fir_blocks_128;
#else
    static Blocks chosen = fir_blocks_128;
#endif
    return chosen;
}

// The block filter's core: the kernels of the chosen width, then eight and
// four outputs per pass in the lanes of one accumulator each, then single
// outputs.
void sp_fir_gen_(const float* x, const float* h, float* r, int nh, int nr)
{
    int j = blocks()(x, h, r, nh, nr);
    for (; j + 8 <= nr; j += 8) {
        v4sf a = splat(0.0f), b = splat(0.0f);
        for (int i = 0; i < nh; ++i) {
            const v4sf t = splat(h[i]);
            a += t * ld4(x + j + i);
            b += t * ld4(x + j + i + 4);
        }
        st4(r + j, a);
        st4(r + j + 4, b);
    }
    for (; j + 4 <= nr; j += 4) {
        v4sf a = splat(0.0f);
        for (int i = 0; i < nh; ++i)
            a += splat(h[i]) * ld4(x + j + i);
        st4(r + j, a);
    }
    for (; j < nr; ++j)
        r[j] = dot(h, x + j, nh);
}

// One output whose window starts at position `start` of the stream s: the
// nh-1 retained samples in the ring from slot p on, then x.
float dot_in_delay_line(const float* x, const float* h, const float* dl, int p, int nh, int start)
{
    const int in_ring = nh - 1 - start;
    float sum = 0.0f;
    if (in_ring > 0) {
        const int first = (p + start) % nh;
        const int run1 = std::min(in_ring, nh - first);
        sum += dot(h, dl + first, run1);
        if (run1 < in_ring)
            sum += dot(h + run1, dl, in_ring - run1);
    }
    const int from_x = nh - std::max(in_ring, 0);
    return sum + dot(h + (nh - from_x), x + std::max(start - (nh - 1), 0), from_x);
}

// Stores the new samples into the ring and returns its new position.
int update_delay_line(const float* x, float* dl, int p, int nh, int nr)
{
    if (nr >= nh) {
        std::memcpy(dl, x + nr - nh + 1, size_t(nh - 1) * sizeof(float));
        dl[nh - 1] = x[nr - nh];
        return 0;
    }
    if (p == 0 && nh <= 2048 && nr >= 4 * (nh / 8)) {
        // Keep the ring linear, so that the next block reads it in one run.
        const float preceding = dl[nr - 1];
        std::memmove(dl, dl + nr, size_t(nh - nr - 1) * sizeof(float));
        std::memcpy(dl + nh - nr - 1, x, size_t(nr) * sizeof(float));
        dl[nh - 1] = preceding;
        return 0;
    }
    const int first = (p - 1 + nh) % nh;
    const int run1 = std::min(nr, nh - first);
    std::memcpy(dl + first, x, size_t(run1) * sizeof(float));
    std::memcpy(dl, x + run1, size_t(nr - run1) * sizeof(float));
    return (p + nr) % nh;
}

int reduce(int p, int nh)
{
    p %= nh;
    return p < 0 ? p + nh : p;
}

} // namespace

namespace dsp {

bool select_vector_width(VectorWidth width)
{
    if (width == VectorWidth::bits256 && !has_256())
        return false;
#if defined(__x86_64__)
    blocks() = width == VectorWidth::bits256 ? fir_blocks_256 : fir_blocks_128;
#endif
    return true;
}

VectorWidth vector_width()
{
#if defined(__x86_64__)
    if (blocks() == fir_blocks_256)
        return VectorWidth::bits256;
#endif
    return VectorWidth::bits128;
}

} // namespace dsp

extern "C" {

void sp_fir_gen(const float* x, const float* h, float* r, int nh, int nr)
{
    if (nr <= 0)
        return;
    if (nh <= 0) {
        std::fill(r, r + nr, 0.0f);
        return;
    }
    sp_fir_gen_(x, h, r, nh, nr);
}

void sp_fir_gen_downsample(const float* x, const float* h, float* r, int nh, int nr, int step)
{
    if (nr <= 0)
        return;
    DSP_REQUIRE(step > 0, "step > 0");
    if (step == 1) {
        sp_fir_gen(x, h, r, nh, nr);
        return;
    }
    const int count = (nr - 1) / step + 1;
    for (int q = 0; q < count; ++q)
        r[q] = nh > 0 ? dot(h, x + q * step, nh) : 0.0f;
}

int sp_fir_filter(const float* x, const float* h, float* dl, int p, float* r, int nh, int nr)
{
    if (nr <= 0)
        return p;
    if (nh <= 0) {
        std::fill(r, r + nr, 0.0f);
        return p;
    }
    p = reduce(p, nh);
    const int mixed = std::min(nr, nh - 1);
    for (int j = 0; j < mixed; ++j)
        r[j] = dot_in_delay_line(x, h, dl, p, nh, j);
    if (nr > mixed)
        sp_fir_gen_(x + mixed - (nh - 1), h, r + mixed, nh, nr - mixed);
    return update_delay_line(x, dl, p, nh, nr);
}

int sp_fir_filter_downsample(const float* x, const float* h, float* dl, int p, float* r, int nh,
                             int nr, int* phase, int step)
{
    if (nr <= 0)
        return p;
    DSP_REQUIRE(step > 0, "step > 0");
    if (step == 1)
        return sp_fir_filter(x, h, dl, p, r, nh, nr);
    const int begin = phase != nullptr ? *phase : 0;
    DSP_REQUIRE(begin >= 0 && begin < step, "begin >= 0 && begin < step");
    const int count = begin < nr ? (nr - begin - 1) / step + 1 : 0;
    if (phase != nullptr)
        *phase = reduce(begin - nr, step);
    if (nh <= 0) {
        std::fill(r, r + count, 0.0f);
        return p;
    }
    p = reduce(p, nh);
    for (int q = 0; q < count; ++q) {
        const int start = begin + q * step;
        r[q] = start < nh - 1 ? dot_in_delay_line(x, h, dl, p, nh, start)
                              : dot(h, x + start - (nh - 1), nh);
    }
    return update_delay_line(x, dl, p, nh, nr);
}
}
