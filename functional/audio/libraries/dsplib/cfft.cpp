// Conjugate-pair split-radix FFT, decimation in time. A transform of size M
// over x[o + s*n] is the M/2-point transform of the even samples (o, 2s) and
// the M/4-point transforms of x[4n+1] (o+s, 4s) and x[4n-1] (o-s, 4s), placed
// at [0, M/2), [M/2, 3M/4) and [3M/4, M) of the output and combined in
// place. Taking x[4n-1] instead of x[4n+3] makes the two quarter transforms
// need conjugate twiddles, so one table load serves both.
//
// Up to 16 points the recursion is unrolled into straight-line code; from 32
// points on the passes of cfft_kernels.h run, at the vector width chosen for
// this processor.
#include "dsplib/cfft.h"

#include <cmath>
#include <cstdint>

#include "cfft_kernels.h"
#include "dsp_require.h"
#include "simd4.h"
#include "vector_width.h"

namespace {

using dsp::ld4;
using dsp::st4;
using dsp::v4sf;
using dsp::v4si;

const float* w_()
{
    return dsp::cfft::w_.w;
}

inline v4sf swap_pairs(v4sf v)
{
    return __builtin_shuffle(v, v4si{1, 0, 3, 2});
}

// Direction: forward uses e^(-i theta), inverse e^(+i theta). `sg` carries
// the sign pattern that turns swap_pairs(v) into -i*v (forward) or i*v.
template <bool Inverse>
struct Dir {
    static constexpr float s = Inverse ? -1.0f : 1.0f;
    static v4sf sg() { return v4sf{s, -s, s, -s}; }
};

template <bool Inverse>
class Small {
public:
    Small(const float* x, unsigned mask, float scale) : x_(x), mask_(mask), scale_(scale) {}

    // The whole transform of m <= 16 points, straight into y.
    void run(int m, float* y) const
    {
        switch (m) {
        case 1: fixed<1>(0, 1, y); return;
        case 2: fixed<2>(0, 1, y); return;
        case 4: fixed<4>(0, 1, y); return;
        case 8: fixed<8>(0, 1, y); return;
        default: fixed<16>(0, 1, y); return;
        }
    }

private:
    // Small sizes unrolled at compile time: no calls, constant loop counts.
    template <int M>
    void fixed(int o, int s, float* y) const
    {
        if constexpr (M <= 4) {
            leaf(M, o, s, y);
        } else {
            fixed<M / 2>(o, 2 * s, y);
            fixed<M / 4>(o + s, 4 * s, y + M);
            fixed<M / 4>(o - s, 4 * s, y + 3 * M / 2);
            combine(M, y);
        }
    }

    const float* at(int o) const { return x_ + 2 * (unsigned(o) & mask_); }

    void leaf(int m, int o, int s, float* y) const
    {
        const float k = scale_;
        if (m == 1) {
            y[0] = at(o)[0] * k;
            y[1] = at(o)[1] * k;
            return;
        }
        if (m == 2) {
            const float *a = at(o), *b = at(o + s);
            y[0] = (a[0] + b[0]) * k;
            y[1] = (a[1] + b[1]) * k;
            y[2] = (a[0] - b[0]) * k;
            y[3] = (a[1] - b[1]) * k;
            return;
        }
        const float *e0 = at(o), *e1 = at(o + s), *e2 = at(o + 2 * s), *e3 = at(o + 3 * s);
        const float u0r = e0[0] + e2[0], u0i = e0[1] + e2[1];
        const float u1r = e0[0] - e2[0], u1i = e0[1] - e2[1];
        const float tr = e1[0] + e3[0], ti = e1[1] + e3[1];
        // -i*D forward, +i*D inverse
        const float ds = Dir<Inverse>::s;
        const float rr = ds * (e1[1] - e3[1]), ri = -ds * (e1[0] - e3[0]);
        y[0] = (u0r + tr) * k;
        y[1] = (u0i + ti) * k;
        y[2] = (u1r + rr) * k;
        y[3] = (u1i + ri) * k;
        y[4] = (u0r - tr) * k;
        y[5] = (u0i - ti) * k;
        y[6] = (u1r - rr) * k;
        y[7] = (u1i - ri) * k;
    }

    // One split-radix level over the m elements at y, two k at a time.
    static void combine(int m, float* y)
    {
        const float* level = w_() + m / 2;
        const v4sf sg = Dir<Inverse>::sg();
        const int q = m / 4;
        float *u0 = y, *u1 = y + 2 * q, *z = y + 4 * q, *zc = y + 6 * q;
        for (int k = 0; k < q; k += 2) {
            // Levels up to 16 hold (c_k, s_k) pairs.
            const v4sf w = ld4(level + 2 * k);
            const v4sf cc = __builtin_shuffle(w, v4si{0, 0, 2, 2});
            const v4sf ss = __builtin_shuffle(w, v4si{1, 1, 3, 3});
            const v4sf zv = ld4(z + 2 * k), zcv = ld4(zc + 2 * k);
            const v4sf a = cc * zv + ss * swap_pairs(zv) * sg;
            const v4sf b = cc * zcv - ss * swap_pairs(zcv) * sg;
            const v4sf t = a + b;
            const v4sf rot = swap_pairs(a - b) * sg;
            const v4sf u0v = ld4(u0 + 2 * k), u1v = ld4(u1 + 2 * k);
            st4(u0 + 2 * k, u0v + t);
            st4(z + 2 * k, u0v - t);
            st4(u1 + 2 * k, u1v + rot);
            st4(zc + 2 * k, u1v - rot);
        }
    }

    const float* x_;
    unsigned mask_;
    float scale_;
};

bool& wide()
{
    // The filters' choice decides at first use.
    static bool chosen = dsp::vector_width() == dsp::VectorWidth::bits256;
    return chosen;
}

template <bool Inverse>
void grouped(const float* x, float* y, int n, int log2n, float scale)
{
#if defined(__x86_64__)
    if (wide()) {
        dsp::cfft::run_256(Inverse, x, y, n, log2n, scale);
        return;
    }
#endif
    dsp::cfft::Passes<v4sf, Inverse>::run(x, y, n, log2n, scale);
}

int trailing_zeros(int n)
{
    return n == 0 ? 32 : __builtin_ctz(unsigned(n));
}

} // namespace

namespace dsp::cfft {

void select_256(bool on)
{
    wide() = on;
}

bool uses_256()
{
    return wide();
}

} // namespace dsp::cfft

// A macro, so that a failure names the public entry point.
#define CHECK_TRANSFORM_ARGS(N, log2_N, x, y)                                                                          \
    do {                                                                                                               \
        DSP_REQUIRE(N <= FFT_MAX, "N <= FFT_MAX");                                                                     \
        DSP_REQUIRE(N <= 0 || (log2_N >= 0 && log2_N < 31 && N == 1 << log2_N), "N <= 0 || N == 1 << log2_N");         \
        DSP_REQUIRE((uintptr_t)x % 8 == 0, "(uintptr_t)x % 8 == 0");                                                   \
        DSP_REQUIRE((uintptr_t)y % 8 == 0, "(uintptr_t)y % 8 == 0");                                                   \
    } while (0)

extern "C" {

void cfft_pow2_conjpair_splitrad_c89(int N, int log2_N, const float* x, float* y)
{
    CHECK_TRANSFORM_ARGS(N, log2_N, x, y);
    if (N <= 0)
        return;
    if (N >= 32)
        grouped<false>(x, y, N, log2_N, 1.0f);
    else
        Small<false>(x, unsigned(N - 1), 1.0f).run(N, y);
}

void cifft_pow2_conjpair_splitrad_c89(int N, int log2_N, const float* x, float* y)
{
    CHECK_TRANSFORM_ARGS(N, log2_N, x, y);
    if (N <= 0)
        return;
    if (N >= 32)
        grouped<true>(x, y, N, log2_N, 1.0f / float(N));
    else
        Small<true>(x, unsigned(N - 1), 1.0f / float(N)).run(N, y);
}

void sp_fftSPxSP(int N, const float* x, const float*, float* y, const unsigned char*, int, int, int)
{
    cfft_pow2_conjpair_splitrad_c89(N, trailing_zeros(N), x, y);
}

void sp_ifftSPxSP(int N, const float* x, const float*, float* y, const unsigned char*, int, int, int)
{
    cifft_pow2_conjpair_splitrad_c89(N, trailing_zeros(N), x, y);
}
}
