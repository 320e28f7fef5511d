// The block filter's vector kernels, as templates over the vector type.
// Each file that uses them instantiates them for its own instruction set:
// fir.cpp at 128 bits, fir_wide.cpp at 256 bits, built for AVX2 and called
// only where the processor has it. Everything here has internal linkage, so
// no copy built for one instruction set can stand in for another.
#pragma once

#include <cstring>
#include <utility>

#include "vec_ops.h"

namespace dsp::kernels {

// The wide part of the block filter at one width: returns the number of
// outputs done, the rest is left to the general loops.
using Blocks = int (*)(const float* x, const float* h, float* r, int nh, int nr);

#if defined(__x86_64__)
// In fir_wide.cpp; only where __builtin_cpu_supports("avx2").
int fir_blocks_256(const float* x, const float* h, float* r, int nh, int nr);
#endif

namespace {

// Every vector kernel keeps consecutive outputs in the lanes of its
// accumulators and adds the taps one after another, so an output's value
// does not depend on the vector width or on which kernel computed it; only
// the last nr % 4 outputs, computed one at a time, sum in four lanes.

// Taps known at compile time and held in registers, sixteen outputs per
// pass. Returns the number of outputs done.
template <class V, int NH>
inline int taps_kernel(const float* x, const float* h, float* r, int nr)
{
    constexpr int L = lanes<V>, A = 16 / L;
    V t[NH];
#pragma GCC unroll 16
    for (int i = 0; i < NH; ++i)
        t[i] = splatv<V>(h[i]);
    int j = 0;
    for (; j + 16 <= nr; j += 16) {
        V a[A] = {};
#pragma GCC unroll 16
        for (int i = 0; i < NH; ++i)
#pragma GCC unroll 4
            for (int k = 0; k < A; ++k)
                a[k] += t[i] * ldv<V>(x + j + k * L + i);
#pragma GCC unroll 4
        for (int k = 0; k < A; ++k)
            stv(r + j + k * L, a[k]);
    }
    return j;
}

template <class V, int... NH>
inline int taps_kernels(const float* x, const float* h, float* r, int nh, int nr, std::integer_sequence<int, NH...>)
{
    int done = 0;
    ((nh == NH + 1 ? (done = taps_kernel<V, NH + 1>(x, h, r, nr), true) : false) || ...);
    return done;
}

// Three accumulators of outputs per pass (twelve outputs at 128 bits); the
// loads of the next tap overlap the products of the current one.
template <class V>
inline int pipelined_unroll12x(const float* x, const float* h, float* r, int nh, int nr)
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
inline int fir_blocks(const float* x, const float* h, float* r, int nh, int nr)
{
    if (nh <= 16)
        return taps_kernels<V>(x, h, r, nh, nr, std::make_integer_sequence<int, 16>{});
    if (nr > 16)
        return pipelined_unroll12x<V>(x, h, r, nh, nr);
    return 0;
}

} // namespace
} // namespace dsp::kernels
