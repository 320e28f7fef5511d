// The passes of the complex FFT from 32 points up, as templates over the
// vector type of the combine passes. cfft.cpp instantiates them at 128 bits
// (one vector holds one group of two complex values), cfft_wide.cpp at 256
// bits (two groups), built for AVX2 and called only where the processor has
// it. Each value goes through the same operations at either width, so both
// give the same bits. Everything here has internal linkage, so no copy built
// for one instruction set can stand in for another.
//
// Work layout: elements 2g and 2g+1 as (re, re, im, im), so that the combine
// passes work on whole vectors without shuffling; the last pass writes
// interleaved pairs.
#pragma once

#include <cmath>
#include <cstdint>

#include "cfft_units.h"
#include "dsplib/cfft.h"
#include "vec_ops.h"

namespace dsp::cfft {

// Twiddles of every level M = 4 .. FFT_MAX, cos and sin of 2 pi k/M for
// k < M/4. Levels 4 to 16 start at float M/2 and store (c_k, s_k) pairs.
// Larger levels, those of the combine passes, start at float M: first the
// cosines, then from M + M/2 the sines, each neighbouring pair of k as
// (x_k, x_k+1, x_k, x_k+1), so that a load at 2k gives a whole vector of
// factors at either width, with no shuffle. The sines carry the sign of the
// forward -i (s_k, s_k+1, -s_k, -s_k+1), saving a product per rotation; the
// signs are exact, so the results are the same bits as applying them later.
struct Twiddles {
    float w[2 * FFT_MAX];
    constexpr Twiddles() : w{}
    {
        for (int m = 4; m <= FFT_MAX; m *= 2) {
            for (int k = 0; k < m / 4; ++k) {
                const double a = 2.0 * M_PI * k / m;
                const float c = float(std::cos(a)), s = float(std::sin(a));
                if (m <= 16) {
                    float* level = w + m / 2;
                    level[2 * k] = c;
                    level[2 * k + 1] = s;
                } else {
                    float* g = w + m + 4 * (k / 2) + (k % 2);
                    g[0] = g[2] = c;
                    g[m / 2] = s;
                    g[m / 2 + 2] = -s;
                }
            }
        }
    }
};

// Computed by the compiler (in double, rounded once to float) and kept in
// read-only data.
inline constexpr Twiddles w_;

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

inline constexpr UnitTwiddles w_nl;

typedef float v4sf __attribute__((vector_size(16)));
typedef int v4si __attribute__((vector_size(16)));
typedef float v8sf __attribute__((vector_size(32)));
typedef int v8si __attribute__((vector_size(32)));

namespace {

using kernels::ldv;
using kernels::splatv;
using kernels::stv;

// The lane moves of grouped vectors, per 128-bit half.
template <class V>
struct Lanes;

template <>
struct Lanes<v4sf> {
    static v4sf swap(v4sf v) { return __builtin_shuffle(v, v4si{2, 3, 0, 1}); }
    static v4sf interleave(v4sf v) { return __builtin_shuffle(v, v4si{0, 2, 1, 3}); }
    static v4sf halves(float lo, float hi) { return v4sf{lo, lo, hi, hi}; }
    static v4sf part(v4sf v, int) { return v; }
    // The leaf pass keeps complex values in pairs (re, im): their moves.
    static v4sf swap_pairs(v4sf v) { return __builtin_shuffle(v, v4si{1, 0, 3, 2}); }
    static v4sf pairs(float re, float im) { return v4sf{re, im, re, im}; }
    // Per 128-bit half, (a0, b0, a1, b1) and (a2, b2, a3, b3).
    static v4sf lows(v4sf a, v4sf b) { return __builtin_shuffle(a, b, v4si{0, 4, 1, 5}); }
    static v4sf highs(v4sf a, v4sf b) { return __builtin_shuffle(a, b, v4si{2, 6, 3, 7}); }
    // Lane i of a vector of pairs belongs to unit i / 2.
    static v4si units(int k0, int k1, int, int) { return v4si{k0, k0, k1, k1}; }
};

// Only where 256-bit vectors are passed in registers (cfft_wide.cpp).
#if defined(__AVX__)
template <>
struct Lanes<v8sf> {
    static v8sf swap(v8sf v) { return __builtin_shuffle(v, v8si{2, 3, 0, 1, 6, 7, 4, 5}); }
    static v8sf interleave(v8sf v) { return __builtin_shuffle(v, v8si{0, 2, 1, 3, 4, 6, 5, 7}); }
    static v8sf halves(float lo, float hi) { return v8sf{lo, lo, hi, hi, lo, lo, hi, hi}; }
    // An extract the compiler folds into the store that follows.
    static v4sf part(v8sf v, int h)
    {
        return h ? __builtin_ia32_vextractf128_ps256(v, 1) : __builtin_shufflevector(v, v, 0, 1, 2, 3);
    }
    static v8sf swap_pairs(v8sf v) { return __builtin_shuffle(v, v8si{1, 0, 3, 2, 5, 4, 7, 6}); }
    static v8sf pairs(float re, float im) { return v8sf{re, im, re, im, re, im, re, im}; }
    static v8sf lows(v8sf a, v8sf b) { return __builtin_shuffle(a, b, v8si{0, 8, 1, 9, 4, 12, 5, 13}); }
    static v8sf highs(v8sf a, v8sf b) { return __builtin_shuffle(a, b, v8si{2, 10, 3, 11, 6, 14, 7, 15}); }
    static v8si units(int k0, int k1, int k2, int k3) { return v8si{k0, k0, k1, k1, k2, k2, k3, k3}; }
};
#endif

// Arithmetic on groups (re_a, re_b, im_a, im_b): two complex values whose
// real and imaginary parts sit in the low and high halves; with Paired, on
// complex values as (re, im) pairs. The same products either way. Forward
// uses e^(-i theta), inverse e^(+i theta).
template <class V, bool Inverse, bool Paired = false>
struct Grouped {
    static constexpr float si = Inverse ? -1.0f : 1.0f;

    static V swapped(V v)
    {
        if constexpr (Paired)
            return Lanes<V>::swap_pairs(v);
        else
            return Lanes<V>::swap(v);
    }
    // The signs that turn swapped(v) into -i*v.
    static V forward_signs()
    {
        if constexpr (Paired)
            return Lanes<V>::pairs(1.0f, -1.0f);
        else
            return Lanes<V>::halves(1.0f, -1.0f);
    }
    // -i*v forward, +i*v inverse.
    static V mi(V v) { return swapped(v) * (forward_signs() * si); }
    // e^(-i t) v forward, e^(+i t) v inverse, for c = cos t and the signed
    // sine S = sin t * forward_signs(). Multiplying by +-1 is exact, so the
    // sign may go on the sine instead of the data without changing a bit.
    static V rot_signed(V v, V c, V S) { return Inverse ? c * v - S * swapped(v) : c * v + S * swapped(v); }
    // The conjugate factor.
    static V crot_signed(V v, V c, V S) { return Inverse ? c * v + S * swapped(v) : c * v - S * swapped(v); }
    // The same for a plain sine s (a constant, so the sign folds away).
    static V rot(V v, V c, V s) { return rot_signed(v, c, s * forward_signs()); }
    static V crot(V v, V c, V s) { return crot_signed(v, c, s * forward_signs()); }
};

// The passes of one direction; V is the vector of the leaf and combine
// passes.
template <class V, bool Inverse>
struct Passes {
    using G = Grouped<V, Inverse>;
    // Complex values per vector, and per step of a combine; also the number
    // of leaf units side by side.
    static constexpr int step = kernels::lanes<V> / 2;

    template <class L>
    static void dft4(L a0, L a1, L a2, L a3, L* out)
    {
        const L t0 = a0 + a2, t1 = a0 - a2, t2 = a1 + a3, t3 = Grouped<L, Inverse, true>::mi(a1 - a3);
        out[0] = t0 + t2;
        out[1] = t1 + t3;
        out[2] = t0 - t2;
        out[3] = t1 - t3;
    }

    template <class L>
    static void dft8(L* e)
    {
        using GL = Grouped<L, Inverse, true>;
        L ev[4], od[4];
        dft4(e[0], e[2], e[4], e[6], ev);
        dft4(e[1], e[3], e[5], e[7], od);
        const L h = splatv<L>(float(M_SQRT1_2));
        od[1] = GL::rot(od[1], h, h);
        od[2] = GL::mi(od[2]);
        od[3] = GL::rot(od[3], -h, h);
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) {
            e[k] = ev[k] + od[k];
            e[k + 4] = ev[k] - od[k];
        }
    }

    // Most units are plain 16-point transforms: S[k], S[k+8] = A[k] +- w B[k]
    // with w = e^(+2 pi i k/16) forward (the odd half starts one stride late).
    // A negative unit (Neg) rotates its first half the other way and adds it
    // to the second.
    template <class L, bool Neg = false>
    struct Merge {
        void operator()(L a, L b, int k, L& lo, L& hi) const
        {
            using GL = Grouped<L, Inverse, true>;
            const float* g = w_nl.w + 4 * (k / 2) + (k % 2);
            const L c = splatv<L>(g[0]), s = splatv<L>(g[2]);
            const L kept = Neg ? b : a;
            const L p = Neg ? GL::rot(a, c, s) : GL::crot(b, c, s);
            lo = kept + p;
            hi = kept - p;
        }
    };

    // A pair of 8-point quarters stays as it is.
    template <class L>
    struct Pair {
        void operator()(L a, L b, int, L& lo, L& hi) const
        {
            lo = a;
            hi = b;
        }
    };

    // Units of mixed kinds side by side, lane by lane (only where the runs
    // of one kind meet). One product per value serves both merges (the
    // sine's sign picks the direction; negating it is exact), so each lane
    // gets the same bits as in the forms above.
    template <class L, class M>
    struct Join {
        explicit Join(M kind)
            : neg(kind == int(kMergeNeg)), pair(kind == int(kPair)), sign(neg ? splatv<L>(1.0f) : splatv<L>(-1.0f))
        {
        }
        void operator()(L a, L b, int k, L& lo, L& hi) const
        {
            const float* g = w_nl.w + 4 * (k / 2) + (k % 2);
            const L c = splatv<L>(g[0]), sn = splatv<L>(g[2]) * sign;
            const L turned = neg ? a : b, kept = neg ? b : a;
            const L p = Grouped<L, Inverse, true>::rot(turned, c, sn);
            lo = pair ? a : kept + p;
            hi = pair ? b : kept - p;
        }
        M neg, pair;
        L sign;
    };

    // Joins the halves a, b of the units at leaf step j and stores them, two
    // k at a time, so that each result is stored soon after it is made.
    template <class L, class J>
    static void join_store(const L* a, const L* b, J join, float* const* dst)
    {
        constexpr int side = kernels::lanes<L> / 2;
        const auto store = [&](int g, L s0, L s1) {
            // Each unit's two values as a group, in whole-width shuffles.
            const L ev = Lanes<L>::lows(s0, s1), od = Lanes<L>::highs(s0, s1);
            for (int h = 0; h < side / 2; ++h) {
                stv(dst[2 * h] + 4 * g, Lanes<L>::part(ev, h));
                stv(dst[2 * h + 1] + 4 * g, Lanes<L>::part(od, h));
            }
        };
#pragma GCC unroll 4
        for (int k = 0; k < 8; k += 2) {
            L s0, s1, s8, s9;
            join(a[k], b[k], k, s0, s8);
            join(a[k + 1], b[k + 1], k + 1, s1, s9);
            store(k / 2, s0, s1);
            store(k / 2 + 4, s8, s9);
        }
    }

    // The leaf pass: every 16-element unit as two 8-point transforms of its
    // even and odd samples, joined at once by the unit's kind (so the odd
    // sub-transforms' first units need no pass of their own later). L holds
    // lanes/2 units side by side as they come from x, (re, im) pairs of
    // neighbouring units, and turns them into groups only as it stores. Each
    // value is computed the same way at either width.
    template <class L>
    static void fft_leaves(int n, int log2n, const float* x, float* y, float scale)
    {
        constexpr int side = kernels::lanes<L> / 2;
        const int units = n / 16, n8 = n / 8, base = kUnits.base[log2n];
        const unsigned mask = unsigned(n - 1);
        for (int j = 0; j < units; j += side) {
            L a[8], b[8];
#pragma GCC unroll 8
            for (int m = 0; m < 8; ++m) {
                a[m] = ldv<L>(x + 2 * (j + m * n8));
                if (Inverse)
                    a[m] *= scale;
            }
            dft8(a);
#pragma GCC unroll 8
            for (int m = 0; m < 8; ++m) {
                // The units of one step wrap around together: units is a
                // multiple of side.
                b[m] = ldv<L>(x + 2 * ((unsigned(j + units + (m - 1) * n8)) & mask));
                if (Inverse)
                    b[m] *= scale;
            }
            dft8(b);
            const uint8_t* kind = kUnits.kind + base + j;
            const uint16_t* pos = kUnits.pos + base + j;
            float* dst[side];
            for (int u = 0; u < side; ++u)
                dst[u] = y + 2 * pos[u];
            // The units of one kind are contiguous, so nearly every step has
            // one kind throughout.
            bool uniform = true;
            for (int u = 1; u < side; ++u)
                uniform = uniform && kind[u] == kind[0];
            if (uniform && kind[0] == kMerge) {
                join_store(a, b, Merge<L>(), dst);
            } else if (uniform && kind[0] == kPair) {
                join_store(a, b, Pair<L>(), dst);
            } else if (uniform && kind[0] == kMergeNeg) {
                join_store(a, b, Merge<L, true>(), dst);
            } else if constexpr (side == 2) {
                const auto units_of = Lanes<L>::units(kind[0], kind[1], 0, 0);
                join_store(a, b, Join<L, decltype(units_of)>(units_of), dst);
            } else {
                const auto units_of = Lanes<L>::units(kind[0], kind[1], kind[2], kind[3]);
                join_store(a, b, Join<L, decltype(units_of)>(units_of), dst);
            }
        }
    }

    // One level's butterfly on vectors: u0, u1 the U halves at k and k+M/4,
    // z, zc the two quarter transforms at k; c, s the factors of k (s
    // signed, as the table stores it).
    static void butterfly(V& u0, V& u1, V& z, V& zc, V c, V s)
    {
        const V a = G::rot_signed(z, c, s), b = G::crot_signed(zc, c, s);
        const V sum = a + b, d = G::mi(a - b);
        const V u0v = u0, u1v = u1;
        u0 = u0v + sum;
        u1 = u1v + d;
        z = u0v - sum;
        zc = u1v - d;
    }

    template <bool Interleave>
    static void store(float* p, V v)
    {
        stv(p, Interleave ? Lanes<V>::interleave(v) : v);
    }

    // One split-radix level over [p, p+m); the last one converts to
    // interleaved pairs as it stores.
    template <bool Interleave>
    static void fft_butterfly4_combine(float* y, int m, int p)
    {
        // The smallest sub-transforms, the most frequent, in straight code.
        if (m == 32) {
            fft_butterfly4_combine_at<Interleave, 32>(y, p);
            return;
        }
        fft_butterfly4_combine_at<Interleave, 0>(y, p, m);
    }

    // Step k of one level over the quarters of [u0, u0+4q).
    template <bool Interleave>
    static void butterfly4_step(float* u0, int q, int k, const float* cosines, const float* sines)
    {
        float *u1 = u0 + 2 * q, *z = u0 + 4 * q, *zc = u0 + 6 * q;
        V a = ldv<V>(u0 + 2 * k), b = ldv<V>(u1 + 2 * k), c = ldv<V>(z + 2 * k), d = ldv<V>(zc + 2 * k);
        butterfly(a, b, c, d, ldv<V>(cosines + 2 * k), ldv<V>(sines + 2 * k));
        store<Interleave>(u0 + 2 * k, a);
        store<Interleave>(u1 + 2 * k, b);
        store<Interleave>(z + 2 * k, c);
        store<Interleave>(zc + 2 * k, d);
    }

    // A fixed size runs its few steps in straight code, at offsets known to
    // the compiler.
    template <bool Interleave, int Fixed>
    static void fft_butterfly4_combine_at(float* y, int p, int size = Fixed)
    {
        const int m = Fixed ? Fixed : size;
        const float *cosines = w_.w + m, *sines = cosines + m / 2;
        float* u0 = y + 2 * p;
        if constexpr (Fixed != 0) {
#pragma GCC unroll 16
            for (int k = 0; k < Fixed / 4; k += step)
                butterfly4_step<Interleave>(u0, Fixed / 4, k, cosines, sines);
        } else {
            for (int k = 0; k < m / 4; k += step)
                butterfly4_step<Interleave>(u0, m / 4, k, cosines, sines);
        }
    }

    // Two levels in one pass over [p, p+m): the level-m/2 combine of the
    // first half, then the level-m combine with the two quarters of the
    // second half, each value loaded and stored once.
    template <bool Interleave>
    static void fft_butterfly8_combine(float* y, int m, int p)
    {
        if (m == 64) {
            fft_butterfly8_combine_at<Interleave, 64>(y, p);
            return;
        }
        fft_butterfly8_combine_at<Interleave, 0>(y, p, m);
    }

    // Step k of the two levels over the eighths of [base, base+8e); m = 8e.
    template <bool Interleave>
    static void butterfly8_step(float* base, int e, int k, const float* half, const float* level)
    {
        const int m = 8 * e;
        const float *half_c = half, *half_s = half_c + m / 4;
        const float *level_c = level, *level_s = level_c + m / 2;
        V v[8];
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i)
            v[i] = ldv<V>(base + 2 * (i * e + k));
        butterfly(v[0], v[1], v[2], v[3], ldv<V>(half_c + 2 * k), ldv<V>(half_s + 2 * k));
        butterfly(v[0], v[2], v[4], v[6], ldv<V>(level_c + 2 * k), ldv<V>(level_s + 2 * k));
        butterfly(v[1], v[3], v[5], v[7], ldv<V>(level_c + 2 * (k + e)), ldv<V>(level_s + 2 * (k + e)));
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i)
            store<Interleave>(base + 2 * (i * e + k), v[i]);
    }

    template <bool Interleave, int Fixed>
    static void fft_butterfly8_combine_at(float* y, int p, int size = Fixed)
    {
        const int m = Fixed ? Fixed : size;
        float* base = y + 2 * p;
        if constexpr (Fixed != 0) {
#pragma GCC unroll 8
            for (int k = 0; k < Fixed / 8; k += step)
                butterfly8_step<Interleave>(base, Fixed / 8, k, w_.w + Fixed / 2, w_.w + Fixed);
        } else {
            for (int k = 0; k < m / 8; k += step)
                butterfly8_step<Interleave>(base, m / 8, k, w_.w + m / 2, w_.w + m);
        }
    }

    // Completes the sub-transform of size m at p whose units the leaf pass
    // has placed: the first 64 elements in one fused pass, then pairs of
    // levels up to 1024 and single levels beyond.
    static void fft_noleaves(float* y, int m, int p)
    {
        if (m <= 16)
            return;
        if (m == 32) {
            fft_butterfly4_combine<false>(y, 32, p);
            return;
        }
        fft_butterfly8_combine<false>(y, 64, p);
        int r = 128;
        while (m > r && r <= 2047) {
            fft_noleaves(y, r / 4, p + r / 2);
            fft_noleaves(y, r / 4, p + 3 * r / 4);
            fft_noleaves(y, r / 2, p + r);
            fft_noleaves(y, r / 2, p + 3 * r / 2);
            fft_butterfly8_combine<false>(y, 2 * r, p);
            r *= 4;
        }
        for (; m >= r; r *= 2) {
            fft_noleaves(y, r / 4, p + r / 2);
            fft_noleaves(y, r / 4, p + 3 * r / 4);
            fft_butterfly4_combine<false>(y, r, p);
        }
    }

    // The whole transform of n >= 32 points; the last pass stores
    // interleaved pairs.
    static void run(const float* x, float* y, int n, int log2n, float scale)
    {
        // 32 points have only two units.
        if (n == 32)
            fft_leaves<v4sf>(n, log2n, x, y, scale);
        else
            fft_leaves<V>(n, log2n, x, y, scale);
        if (n == 32) {
            fft_butterfly4_combine<true>(y, 32, 0);
        } else if (n == 64) {
            fft_butterfly8_combine<true>(y, 64, 0);
        } else if (n == 128 || n >= 4096) {
            fft_noleaves(y, n / 2, 0);
            fft_noleaves(y, n / 4, n / 2);
            fft_noleaves(y, n / 4, 3 * n / 4);
            fft_butterfly4_combine<true>(y, n, 0);
        } else {
            fft_noleaves(y, n / 4, 0);
            fft_noleaves(y, n / 8, n / 4);
            fft_noleaves(y, n / 8, 3 * n / 8);
            fft_noleaves(y, n / 4, n / 2);
            fft_noleaves(y, n / 4, 3 * n / 4);
            fft_butterfly8_combine<true>(y, n, 0);
        }
    }
};

} // namespace

#if defined(__x86_64__)
// In cfft_wide.cpp: the transform of n >= 32 points with 256-bit combine
// passes; only where the processor has AVX2, as for the filters.
void run_256(bool inverse, const float* x, float* y, int n, int log2n, float scale);
#endif

} // namespace dsp::cfft
