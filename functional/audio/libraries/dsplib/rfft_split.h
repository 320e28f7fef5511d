// The vector steps of the real FFT's split steps, as templates over the
// vector type: voicefollow.cpp instantiates them at 128 bits, cfft_wide.cpp
// at 256 bits for processors with AVX2. A step takes as many k as the vector
// has lanes, split into real and imaginary parts (fewer shuffles than pairs
// of complex values); each lane computes the one-value form that
// voicefollow.cpp uses for the rest, so the results depend neither on the
// width nor on where the vector steps end. Internal linkage, as for the
// FFT's kernels.
#pragma once

#include "vec_ops.h"

namespace dsp::split {
namespace {

using kernels::ldv;
using kernels::stv;

template <class V>
constexpr int lanes = kernels::lanes<V>;

typedef int m4 __attribute__((vector_size(16)));
typedef int m8 __attribute__((vector_size(32)));

// The values of one step: S[k..], S[n-k] downwards and the tables at k, as
// real and imaginary parts.
template <class V>
struct Step {
    Step(const float* S, const float* A, const float* B, int n, int k)
    {
        constexpr int L = lanes<V>;
        parts(ldv<V>(S + 2 * k), ldv<V>(S + 2 * k + L), sr, si);
        reversed(ldv<V>(S + 2 * (n - k - L + 1)), ldv<V>(S + 2 * (n - k - L / 2 + 1)), cr, ci);
        parts(ldv<V>(A + 2 * k), ldv<V>(A + 2 * k + L), ar, ai);
        parts(ldv<V>(B + 2 * k), ldv<V>(B + 2 * k + L), br, bi);
    }

    static void parts(V v0, V v1, V& re, V& im)
    {
        if constexpr (lanes<V> == 4) {
            re = __builtin_shuffle(v0, v1, m4{0, 2, 4, 6});
            im = __builtin_shuffle(v0, v1, m4{1, 3, 5, 7});
        } else {
            re = __builtin_shuffle(v0, v1, m8{0, 2, 4, 6, 8, 10, 12, 14});
            im = __builtin_shuffle(v0, v1, m8{1, 3, 5, 7, 9, 11, 13, 15});
        }
    }

    // v1 holds the values nearest S[n-k], last first.
    static void reversed(V v0, V v1, V& re, V& im)
    {
        if constexpr (lanes<V> == 4) {
            re = __builtin_shuffle(v1, v0, m4{2, 0, 6, 4});
            im = __builtin_shuffle(v1, v0, m4{3, 1, 7, 5});
        } else {
            re = __builtin_shuffle(v1, v0, m8{6, 4, 2, 0, 14, 12, 10, 8});
            im = __builtin_shuffle(v1, v0, m8{7, 5, 3, 1, 15, 13, 11, 9});
        }
    }

    static void store(float* p, V re, V im)
    {
        if constexpr (lanes<V> == 4) {
            stv(p, __builtin_shuffle(re, im, m4{0, 4, 1, 5}));
            stv(p + 4, __builtin_shuffle(re, im, m4{2, 6, 3, 7}));
        } else {
            stv(p, __builtin_shuffle(re, im, m8{0, 8, 1, 9, 2, 10, 3, 11}));
            stv(p + 8, __builtin_shuffle(re, im, m8{4, 12, 5, 13, 6, 14, 7, 15}));
        }
    }

    V sr, si, cr, ci, ar, ai, br, bi;
};

// X[k] from G[k] and G[n-k] for k from `from` while a whole step fits;
// returns where the steps end. G[n] must hold G[0].
template <class V>
int forward(int n, const float* G, const float* A, const float* B, float* X, int from)
{
    int k = from;
    for (; k + lanes<V> <= n; k += lanes<V>) {
        const Step<V> v(G, A, B, n, k);
        Step<V>::store(X + 2 * k, v.sr * v.ar - v.si * v.ai + v.cr * v.br + v.ci * v.bi,
                       v.sr * v.ai + v.si * v.ar + v.cr * v.bi - v.ci * v.br);
    }
    return k;
}

// G[k] from X[k] and X[n-k], the same way.
template <class V>
int inverse(int n, const float* X, const float* A, const float* B, float* G, int from)
{
    int k = from;
    for (; k + lanes<V> <= n; k += lanes<V>) {
        const Step<V> v(X, A, B, n, k);
        Step<V>::store(G + 2 * k, v.sr * v.ar + v.si * v.ai + v.cr * v.br - v.ci * v.bi,
                       v.si * v.ar - v.sr * v.ai - v.cr * v.bi - v.ci * v.br);
    }
    return k;
}

} // namespace

#if defined(__x86_64__)
// In cfft_wide.cpp, for processors with AVX2: forward and inverse at 256
// bits, returning where their steps end.
int forward_256(int n, const float* G, const float* A, const float* B, float* X);
int inverse_256(int n, const float* X, const float* A, const float* B, float* G);
#endif

} // namespace dsp::split
