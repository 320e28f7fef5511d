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
    for (int q = 0; q < count; ++q) {
        const int start = begin + q * step;
        r[q] = start < nh - 1 ? dot_in_delay_line(x, h, dl, p, nh, start) : dot(h, x + start - (nh - 1), nh);
    }
    return update_delay_line(x, dl, p, nh, nr);
}
}
