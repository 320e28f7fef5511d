#include "dsplib/fir.h"

#include <algorithm>
#include <cstring>

#include <utility>

#include "dsp_require.h"
#include "fir_kernels.h"
#include "simd4.h"
#include "vector_width.h"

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

int fir_blocks_128(const float* x, const float* h, float* r, int nh, int nr)
{
    return dsp::kernels::fir_blocks<v4sf>(x, h, r, nh, nr);
}

#if defined(__x86_64__)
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

dsp::kernels::Blocks& blocks()
{
#if defined(__x86_64__)
    static dsp::kernels::Blocks chosen = has_256() ? dsp::kernels::fir_blocks_256 : fir_blocks_128;
#else
    static dsp::kernels::Blocks chosen = fir_blocks_128;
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

// The four lane sums of four vectors, in the lanes of one.
v4sf sums_of(const v4sf (&p)[4])
{
    const v4sf a =
        __builtin_shuffle(p[0], p[1], dsp::v4si{0, 2, 4, 6}) + __builtin_shuffle(p[0], p[1], dsp::v4si{1, 3, 5, 7});
    const v4sf b =
        __builtin_shuffle(p[2], p[3], dsp::v4si{0, 2, 4, 6}) + __builtin_shuffle(p[2], p[3], dsp::v4si{1, 3, 5, 7});
    return __builtin_shuffle(a, b, dsp::v4si{0, 2, 4, 6}) + __builtin_shuffle(a, b, dsp::v4si{1, 3, 5, 7});
}

// The number of the outputs q < count, windows starting at q*step, whose
// loads of `width` floats stay within the `avail` floats of x.
int outputs_within(int count, int step, int width, int avail)
{
    return avail < width ? 0 : std::min(count, (avail - width) / step + 1);
}

// Decimating outputs r[q] = sum h[i] x[q*step + i] of a short filter: NP
// pairs of taps (an odd count has a zero last tap) held in registers, one
// output per four lanes, four outputs per pass. Returns the outputs done:
// those whose loads would pass the `avail` floats of x are left.
template <int NP>
int tap_pairs_kernel(const float* x, const float* h, float* r, int nh, int count, int step, int avail)
{
    constexpr int G = (2 * NP + 3) / 4;
    float padded[4 * G] = {};
    std::memcpy(padded, h, size_t(nh) * sizeof(float));
    v4sf t[G];
    for (int g = 0; g < G; ++g)
        t[g] = ld4(padded + 4 * g);
    const int safe = outputs_within(count, step, 4 * G, avail);
    int q = 0;
    for (; q + 4 <= safe; q += 4) {
        v4sf p[4];
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) {
            const float* w = x + (q + k) * step;
            p[k] = t[0] * ld4(w);
            if constexpr (G > 1)
                p[k] += t[1] * ld4(w + 4);
        }
        st4(r + q, sums_of(p));
    }
    for (; q < safe; ++q) {
        const float* w = x + q * step;
        v4sf a = t[0] * ld4(w);
        if constexpr (G > 1)
            a += t[1] * ld4(w + 4);
        r[q] = hsum(a);
    }
    return q;
}

// The same for any tap count: four outputs per pass, each summed in four
// lanes over groups of four taps, the last group zero-padded.
int tap_groups_kernel(const float* x, const float* h, float* r, int nh, int count, int step, int avail)
{
    const int full = nh / 4 * 4;
    const int rest = nh - full;
    const v4sf tail = rest > 0 ? ld_tail(h + full, rest) : splat(0.0f);
    const int safe = outputs_within(count, step, full + (rest > 0 ? 4 : 0), avail);
    int q = 0;
    for (; q + 4 <= safe; q += 4) {
        const float* w = x + q * step;
        v4sf p[4] = {};
        for (int i = 0; i < full; i += 4) {
            const v4sf t = ld4(h + i);
#pragma GCC unroll 4
            for (int k = 0; k < 4; ++k)
                p[k] += t * ld4(w + k * step + i);
        }
        if (rest > 0) {
#pragma GCC unroll 4
            for (int k = 0; k < 4; ++k)
                p[k] += tail * ld4(w + k * step + full);
        }
        st4(r + q, sums_of(p));
    }
    return q;
}

// The decimating block filter's core: `avail` floats of x may be read (at
// least those of the last window).
void sp_fir_gen_downsample_(const float* x, const float* h, float* r, int nh, int count, int step, int avail)
{
    int q;
    switch ((nh + 1) / 2) {
    case 1: q = tap_pairs_kernel<1>(x, h, r, nh, count, step, avail); break;
    case 2: q = tap_pairs_kernel<2>(x, h, r, nh, count, step, avail); break;
    case 3: q = tap_pairs_kernel<3>(x, h, r, nh, count, step, avail); break;
    case 4: q = tap_pairs_kernel<4>(x, h, r, nh, count, step, avail); break;
    default: q = tap_groups_kernel(x, h, r, nh, count, step, avail); break;
    }
    for (; q < count; ++q)
        r[q] = dot(h, x + q * step, nh);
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

// The window of one output that reaches into the delay line, read in
// place: taps [0, na) from a (the ring from the window's first slot to the
// ring's end), [na, na + nb) from b (the ring's start), the rest from x.
struct RingWindow {
    const float* a;
    const float* b;
    const float* c;
    int na, nb;

    RingWindow(const float* x, const float* dl, int p, int nh, int start)
    {
        const int in_ring = nh - 1 - start;
        const int first = (p + start) % nh;
        a = dl + first;
        na = std::min(in_ring, nh - first);
        b = dl;
        nb = in_ring - na;
        c = x;
    }
    float at(int i) const { return i < na ? a[i] : i < na + nb ? b[i - na] : c[i - na - nb]; }
    // Taps i to i+3 (all below nh): one load unless they straddle two runs.
    v4sf group(int i) const
    {
        if (i + 4 <= na)
            return ld4(a + i);
        if (i >= na && i + 4 <= na + nb)
            return ld4(b + i - na);
        if (i >= na + nb)
            return ld4(c + (i - na - nb));
        return v4sf{at(i), at(i + 1), at(i + 2), at(i + 3)};
    }
    // The last group of one to three taps, zero-filled.
    v4sf tail(int i, int n) const
    {
        float v[4] = {0, 0, 0, 0};
        for (int l = 0; l < n; ++l)
            v[l] = at(i + l);
        return ld4(v);
    }
};

// Outputs r[q], q < count, whose windows start at s-positions begin +
// q*step and all reach into the delay line: four at a time, each summed in
// four lanes, so that four independent sums are under way; single outputs
// after that.
void in_delay_line_kernel(const float* x, const float* h, const float* dl, int p, int nh, float* r, int count,
                          int begin, int step)
{
    const int full = nh / 4 * 4;
    const int rest = nh - full;
    const v4sf tail = rest > 0 ? ld_tail(h + full, rest) : splat(0.0f);
    int q = 0;
    for (; q + 4 <= count; q += 4) {
        const RingWindow w[4] = {
            RingWindow(x, dl, p, nh, begin + q * step), RingWindow(x, dl, p, nh, begin + (q + 1) * step),
            RingWindow(x, dl, p, nh, begin + (q + 2) * step), RingWindow(x, dl, p, nh, begin + (q + 3) * step)};
        v4sf acc[4] = {};
        int i = 0;
        while (i < full) {
            // The taps up to `end` come from one run of each window: plain
            // loads. A group that straddles two runs of a window is
            // gathered.
            int end = full;
            const float* run[4];
            int offset[4];
            bool straddles = false;
            for (int k = 0; k < 4; ++k) {
                const int b0 = w[k].na, b1 = w[k].na + w[k].nb;
                if (i + 4 <= b0) {
                    run[k] = w[k].a, offset[k] = 0, end = std::min(end, b0);
                } else if (i >= b0 && i + 4 <= b1) {
                    run[k] = w[k].b, offset[k] = b0, end = std::min(end, b1);
                } else if (i >= b1) {
                    run[k] = w[k].c, offset[k] = b1;
                } else {
                    straddles = true;
                }
            }
            if (straddles) {
                const v4sf t = ld4(h + i);
                for (int k = 0; k < 4; ++k)
                    acc[k] += t * w[k].group(i);
                i += 4;
                continue;
            }
            for (end = i + (end - i) / 4 * 4; i < end; i += 4) {
                const v4sf t = ld4(h + i);
#pragma GCC unroll 4
                for (int k = 0; k < 4; ++k)
                    acc[k] += t * ld4(run[k] + (i - offset[k]));
            }
        }
        if (rest > 0) {
#pragma GCC unroll 4
            for (int k = 0; k < 4; ++k)
                acc[k] += tail * w[k].tail(full, rest);
        }
        st4(r + q, sums_of(acc));
    }
    for (; q < count; ++q)
        r[q] = dot_in_delay_line(x, h, dl, p, nh, begin + q * step);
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
    blocks() = width == VectorWidth::bits256 ? kernels::fir_blocks_256 : fir_blocks_128;
#endif
    cfft::select_256(width == VectorWidth::bits256);
    return true;
}

VectorWidth vector_width()
{
#if defined(__x86_64__)
    if (blocks() == kernels::fir_blocks_256)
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
    if (nh <= 0) {
        std::fill(r, r + count, 0.0f);
        return;
    }
    sp_fir_gen_downsample_(x, h, r, nh, count, step, nr + nh - 1);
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
    in_delay_line_kernel(x, h, dl, p, nh, r, mixed, 0, 1);
    if (nr > mixed)
        sp_fir_gen_(x + mixed - (nh - 1), h, r + mixed, nh, nr - mixed);
    return update_delay_line(x, dl, p, nh, nr);
}

int sp_fir_filter_downsample(const float* x, const float* h, float* dl, int p, float* r, int nh, int nr, int* phase,
                             int step)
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
    // Windows that reach into the delay line read it in place; the others lie
    // wholly in x and go through the block filter's core.
    const int mixed = begin < nh - 1 ? std::min(count, (nh - 2 - begin) / step + 1) : 0;
    in_delay_line_kernel(x, h, dl, p, nh, r, mixed, begin, step);
    const int q = mixed;
    if (q < count) {
        const int first = begin + q * step - (nh - 1);
        sp_fir_gen_downsample_(x + first, h, r + q, nh, count - q, step, nr - first);
    }
    return update_delay_line(x, dl, p, nh, nr);
}
}
