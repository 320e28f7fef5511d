// Conjugate-pair split-radix FFT, decimation in time. A transform of size M
// over x[o + s*n] is the M/2-point transform of the even samples (o, 2s) and
// the M/4-point transforms of x[4n+1] (o+s, 4s) and x[4n-1] (o-s, 4s), placed
// at [0, M/2), [M/2, 3M/4) and [3M/4, M) of the output and combined in
// place. Taking x[4n-1] instead of x[4n+3] makes the two quarter transforms
// need conjugate twiddles, so one table load serves both.
//
// Up to 16 points the recursion is unrolled into straight-line code. From 32
// points on, one leaf pass reads the input once, two 16-element units at a
// time, and writes them into the output in a grouped layout: elements 2g and
// 2g+1 as (re, re, im, im), so that the combine passes that follow work on
// whole vectors without shuffling. The last pass writes interleaved pairs.
#include "dsplib/cfft.h"

#include <cmath>
#include <cstdint>

#include "cfft_units.h"
#include "dsp_require.h"
#include "simd4.h"

namespace {

using dsp::ld4;
using dsp::st4;
using dsp::v4sf;
using dsp::v4si;

// Twiddles of every level M = 4 .. FFT_MAX: level M starts at float M/2 and
// holds cos and sin of 2 pi k/M for k < M/4. Levels 4 to 16 store (c_k, s_k)
// pairs, larger ones groups (c_k, c_k+1, s_k, s_k+1), so that one 16-byte
// load gives the factors of two neighbouring k.
struct Twiddles {
    float w[FFT_MAX];
    constexpr Twiddles() : w{}
    {
        for (int m = 4; m <= FFT_MAX; m *= 2) {
            float* level = w + m / 2;
            for (int k = 0; k < m / 4; ++k) {
                const double a = 2.0 * M_PI * k / m;
                const float c = float(std::cos(a)), s = float(std::sin(a));
                if (m <= 16) {
                    level[2 * k] = c;
                    level[2 * k + 1] = s;
                } else {
                    float* g = level + 4 * (k / 2) + (k % 2);
                    g[0] = c;
                    g[2] = s;
                }
            }
        }
    }
};

// Computed by the compiler (in double, rounded once to float) and kept in
// read-only data.
constexpr Twiddles kTwiddles;

const float* w_()
{
    return kTwiddles.w;
}

// cos and sin of 2 pi k/16 for k = 0..7, grouped (c_k, c_k+1, s_k, s_k+1):
// the factors that join the two 8-point halves of a 16-element unit.
struct UnitTwiddles {
    float w[16];
    constexpr UnitTwiddles() : w{}
    {
        for (int k = 0; k < 8; ++k) {
            const double a = 2.0 * M_PI * k / 16;
            w[4 * (k / 2) + (k % 2)] = k == 4 ? 0.0f : float(std::cos(a));
            w[4 * (k / 2) + (k % 2) + 2] = float(std::sin(a));
        }
    }
};

constexpr UnitTwiddles w_nl;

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
            v4sf cc, ss;
            if (m <= 16) {
                const v4sf t = ld4(level + 2 * k);
                cc = __builtin_shuffle(t, v4si{0, 0, 2, 2});
                ss = __builtin_shuffle(t, v4si{1, 1, 3, 3});
            } else {
                const v4sf t = ld4(level + 2 * k);
                cc = __builtin_shuffle(t, v4si{0, 0, 1, 1});
                ss = __builtin_shuffle(t, v4si{2, 2, 3, 3});
            }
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

// Arithmetic on grouped vectors (re_a, re_b, im_a, im_b): two complex values
// whose real and imaginary parts sit in the low and high halves.
template <bool Inverse>
struct Grouped {
    static constexpr float si = Inverse ? -1.0f : 1.0f;

    // -i*v forward, +i*v inverse.
    static v4sf mi(v4sf v) { return __builtin_shuffle(v, v4si{2, 3, 0, 1}) * v4sf{si, si, -si, -si}; }
    // e^(-i t) v forward, e^(+i t) v inverse, for c = cos t, s = sin t.
    static v4sf rot(v4sf v, v4sf c, v4sf s) { return c * v + s * mi(v); }
    // The conjugate factor.
    static v4sf crot(v4sf v, v4sf c, v4sf s) { return c * v - s * mi(v); }

    static void dft4(v4sf a0, v4sf a1, v4sf a2, v4sf a3, v4sf* out)
    {
        const v4sf t0 = a0 + a2, t1 = a0 - a2, t2 = a1 + a3, t3 = mi(a1 - a3);
        out[0] = t0 + t2;
        out[1] = t1 + t3;
        out[2] = t0 - t2;
        out[3] = t1 - t3;
    }

    static void dft8(v4sf* e)
    {
        v4sf ev[4], od[4];
        dft4(e[0], e[2], e[4], e[6], ev);
        dft4(e[1], e[3], e[5], e[7], od);
        const v4sf h = dsp::splat(float(M_SQRT1_2));
        od[1] = rot(od[1], h, h);
        od[2] = mi(od[2]);
        od[3] = rot(od[3], -h, h);
        for (int k = 0; k < 4; ++k) {
            e[k] = ev[k] + od[k];
            e[k + 4] = ev[k] - od[k];
        }
    }

    // Two neighbouring complex values of x, (re, im, re, im), as one group.
    static v4sf load_pair(const float* p) { return __builtin_shuffle(ld4(p), v4si{0, 2, 1, 3}); }

    // Most units are plain 16-point transforms: S[k], S[k+8] = A[k] +- w B[k]
    // with w = e^(+2 pi i k/16) forward (the odd half starts one stride late).
    static void merge(const v4sf* a, const v4sf* b, v4sf* s)
    {
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) {
            const float* g = w_nl.w + 4 * (k / 2) + (k % 2);
            const v4sf pb = crot(b[k], dsp::splat(g[0]), dsp::splat(g[2]));
            s[k] = a[k] + pb;
            s[k + 8] = a[k] - pb;
        }
    }

    // Units of other kinds, lane by lane.
    static void join(const v4sf* a, const v4sf* b, v4sf* s, int k0, int k1)
    {
        using namespace dsp::cfft;
        const v4si neg = {-(k0 == kMergeNeg), -(k1 == kMergeNeg), -(k0 == kMergeNeg), -(k1 == kMergeNeg)};
        const v4si pair = {-(k0 == kPair), -(k1 == kPair), -(k0 == kPair), -(k1 == kPair)};
        for (int k = 0; k < 8; ++k) {
            const float* g = w_nl.w + 4 * (k / 2) + (k % 2);
            const v4sf c = dsp::splat(g[0]), sn = dsp::splat(g[2]);
            const v4sf pb = crot(b[k], c, sn), na = rot(a[k], c, sn);
            const v4sf lo = neg ? b[k] + na : a[k] + pb;
            const v4sf hi = neg ? b[k] - na : a[k] - pb;
            s[k] = pair ? a[k] : lo;
            s[k + 8] = pair ? b[k] : hi;
        }
    }

    // Units j and j+1 side by side: lane 0/2 belongs to j, lane 1/3 to j+1.
    static void leaves(const float* x, float* y, int n, int log2n, float scale)
    {
        using namespace dsp::cfft;
        const int units = n / 16, n8 = n / 8, base = kUnits.base[log2n];
        const unsigned mask = unsigned(n - 1);
        for (int j = 0; j < units; j += 2) {
            v4sf a[8], b[8];
#pragma GCC unroll 8
            for (int m = 0; m < 8; ++m) {
                a[m] = load_pair(x + 2 * (j + m * n8));
                b[m] = load_pair(x + 2 * ((unsigned(j + units + (m - 1) * n8)) & mask));
                if (Inverse) {
                    a[m] *= scale;
                    b[m] *= scale;
                }
            }
            dft8(a);
            dft8(b);
            const int k0 = kUnits.kind[base + j], k1 = kUnits.kind[base + j + 1];
            v4sf s[16];
            if (k0 == kMerge && k1 == kMerge) {
                merge(a, b, s);
            } else {
                join(a, b, s, k0, k1);
            }
            float* u0 = y + 2 * kUnits.pos[base + j];
            float* u1 = y + 2 * kUnits.pos[base + j + 1];
#pragma GCC unroll 8
            for (int g = 0; g < 8; ++g) {
                st4(u0 + 4 * g, __builtin_shuffle(s[2 * g], s[2 * g + 1], v4si{0, 4, 2, 6}));
                st4(u1 + 4 * g, __builtin_shuffle(s[2 * g], s[2 * g + 1], v4si{1, 5, 3, 7}));
            }
        }
    }

    // One split-radix level over [p, p+m) in the grouped layout; the last
    // one converts to interleaved pairs as it stores.
    template <bool Interleave>
    static void combine(float* y, int m, int p)
    {
        const float* level = w_() + m / 2;
        const int q = m / 4;
        float *u0 = y + 2 * p, *u1 = u0 + 2 * q, *z = u0 + 4 * q, *zc = u0 + 6 * q;
        for (int k = 0; k < q; k += 2) {
            const v4sf t = ld4(level + 2 * k);
            const v4sf c = __builtin_shuffle(t, v4si{0, 1, 0, 1});
            const v4sf sn = __builtin_shuffle(t, v4si{2, 3, 2, 3});
            const v4sf a = rot(ld4(z + 2 * k), c, sn), b = crot(ld4(zc + 2 * k), c, sn);
            const v4sf sum = a + b, d = mi(a - b);
            const v4sf u0v = ld4(u0 + 2 * k), u1v = ld4(u1 + 2 * k);
            v4sf out[4] = {u0v + sum, u1v + d, u0v - sum, u1v - d};
            if (Interleave) {
                for (auto& o : out)
                    o = __builtin_shuffle(o, v4si{0, 2, 1, 3});
            }
            st4(u0 + 2 * k, out[0]);
            st4(u1 + 2 * k, out[1]);
            st4(z + 2 * k, out[2]);
            st4(zc + 2 * k, out[3]);
        }
    }

    static void complete(float* y, int m, int p)
    {
        if (m <= 16)
            return;
        if (m > 32) {
            complete(y, m / 2, p);
            complete(y, m / 4, p + m / 2);
            complete(y, m / 4, p + 3 * m / 4);
        }
        combine<false>(y, m, p);
    }

    static void run(const float* x, float* y, int n, int log2n, float scale)
    {
        leaves(x, y, n, log2n, scale);
        if (n > 32) {
            complete(y, n / 2, 0);
            complete(y, n / 4, n / 2);
            complete(y, n / 4, 3 * n / 4);
        }
        combine<true>(y, n, 0);
    }
};

int trailing_zeros(int n)
{
    return n == 0 ? 32 : __builtin_ctz(unsigned(n));
}

} // namespace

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
        Grouped<false>::run(x, y, N, log2_N, 1.0f);
    else
        Small<false>(x, unsigned(N - 1), 1.0f).run(N, y);
}

void cifft_pow2_conjpair_splitrad_c89(int N, int log2_N, const float* x, float* y)
{
    CHECK_TRANSFORM_ARGS(N, log2_N, x, y);
    if (N <= 0)
        return;
    if (N >= 32)
        Grouped<true>::run(x, y, N, log2_N, 1.0f / float(N));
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
